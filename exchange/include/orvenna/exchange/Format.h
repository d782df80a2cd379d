// The exchange formats' one registry: each format's names, dialog texts, writer and reader.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/exchange/Import.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {

// The formats, in menu order.
enum class FormatId { Kml, Wpt, Kmz, Gpx, GeoJson, GeoPackage, Csv, Shapefile };

// Icon names met during an export: sorted ascending without regard to letter case
// (Windows-1251 letters, Cyrillic included), each name once in the spelling met first.
class UsedIcons {
 public:
  // False when an equal name (ignoring case) is already listed.
  bool Add(std::string_view name);
  void Clear() { names_.clear(); }
  std::vector<std::string> Names() const { return {names_.begin(), names_.end()}; }

 private:
  struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::set<std::string, CaseLess> names_;
};

// The folders, each ending in '/', whose marks::kIconFolder holds an export's icons: the
// program file's first, then the catalogue's for an icon the program's lacks (none when
// empty).
struct IconDirs {
  IconDirs(std::string programDir, std::string projectDir = {})  // a program's folder alone too
      : program(std::move(programDir)), project(std::move(projectDir)) {}
  std::string program;
  std::string project;
};

// Writes one export file: Begin opens it and writes what comes before the marks, Append
// makes each mark's text, Finish writes the rest and replaces the file whole; a failure on
// the way leaves the file as it was. Runs of marks may be made apart, each by a Fresh writer
// (on a thread of its own), and joined in order; a format whose file takes the marks' text as
// it is made writes it on the way through one reused buffer, so that the whole text is never
// held.
class MarkWriter {
 public:
  explicit MarkWriter(IconDirs dirs) : dirs_(std::move(dirs)) {}
  virtual ~MarkWriter();
  MarkWriter(const MarkWriter&) = delete;
  MarkWriter& operator=(const MarkWriter&) = delete;

  // A writer of the same format and folders, with nothing appended and no file.
  virtual std::unique_ptr<MarkWriter> Fresh() const = 0;

  // What a format that names its layers calls them (code page): the category's name.
  void SetLayerName(std::string codePageName) { layerName_ = std::move(codePageName); }
  void Begin(const std::string& path);
  // Appends the text of a mark that has at least one point.
  void Append(const marks::MarkValues& mark);
  // Takes what part appended, behind what this writer holds.
  void Join(MarkWriter& part);
  void Finish();
  // The bytes that Begin and Finish would write for what was appended, made in memory for
  // what is not a file (the clipboard); no file is touched.
  std::string Document();

  // The marks' text not yet in the file: all of it in the order appended for a writer that
  // was never begun.
  const std::string& Text() const { return text_; }
  const exchange::UsedIcons& UsedIcons() const { return icons_; }
  // The names (code page) of the marks whose texts the file could not hold whole, cut to fit.
  const std::vector<std::string>& CutMarks() const { return cutMarks_; }

 protected:
  // Adds the mark's text to text_.
  virtual void Make(const marks::MarkValues& mark) = 0;
  // True when the file takes the marks' text, through WriteMarks, as it is made.
  virtual bool Streams() const { return false; }
  virtual void WriteHead(text::ByteSink&) {}
  virtual void WriteMarks(text::ByteSink& file, std::string_view made) { file.Write(made); }
  // Takes what part keeps besides the text and the icons.
  virtual void JoinMore(MarkWriter&) {}
  // Writes what follows the head; unwritten is the marks' text not yet in the file (all of
  // it for a format that does not stream).
  virtual void WriteRest(text::ByteSink& file, std::string_view unwritten) = 0;

  IconDirs dirs_;
  std::string layerName_;
  std::string text_;
  exchange::UsedIcons icons_;
  std::vector<std::string> cutMarks_;

 private:
  void WriteMade(std::string& made);

  std::unique_ptr<text::StagedFile> file_;
};

// One exchange format: both directions and what the front ends show of it.
struct Format {
  FormatId id;
  std::string_view name;                         // "kml": the command line's --format
  std::span<const std::string_view> extensions;  // ".kml"; the first is a saved file's
  std::string_view caption;                      // "Kml": the menus say "Export To Kml"
  std::string_view defaultFileName;              // "tavi.kml"
  const char* fileKind;                          // the save dialog's "Track Files ( *.kml)"
  // The component names of its export items in the categories' and the marks' menus.
  std::string_view categoryItem;
  std::string_view selectionItem;
  // What the writer uses of a mark: an export reads no more.
  marks::MarkParts reads;
  std::unique_ptr<MarkWriter> (*newWriter)(IconDirs dirs);
  // Never expands entities, loads a DTD or touches the network; ImportFormatError when the
  // bytes are not of the format.
  ImportedFile (*read)(std::string_view bytes, const ImportOptions& options);
  // A format of layers reads only ImportOptions::layer when one is named, else every layer.
  bool layers = false;

  std::string Extension() const { return std::string(extensions.front()); }
  // The save dialog's filter text: "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*".
  std::string Filter() const;
};

// Every format, in menu order.
std::span<const Format* const> Formats();
const Format& FormatOf(FormatId id);
// Null for a name no format has.
const Format* FindFormat(std::string_view name);
// The format that a file name's extension names, in any letter case; null for none.
const Format* FormatOfPath(std::string_view path);
// The open dialog's filter of every file an import reads.
std::string ImportFilter();
// Why a file's name names no format: "its extension is none of .gpx, .kml, .kmz and .wpt",
// every extension an import reads, in order.
text::Message NoImportFormatMessage();

// A layer named for a format without layers is an ImportFormatError.
ImportedFile ReadImportFile(FormatId format, std::string_view bytes,
                            const ImportOptions& options = {});

}  // namespace orvenna::exchange
