#pragma once

#include <array>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/marks/Mark.h"

namespace orvenna::exchange {

enum class ExportFormat { Kml, Wpt, Kmz, Gpx };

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

// What one export builds up before its file is written.
struct ExportText {
  std::string programDir;  // the program file's folder, ending in '/'
  bool forKmz = false;     // icon references name the archive's entries
  std::string marks;       // the marks' fragments, in scope order
  std::string laterMarks;  // fragments that a format writes after all of marks (GPX tracks)
  UsedIcons usedIcons;
};

// One export format: its names and dialog texts, and its writer over plain marks.
struct FormatInfo {
  ExportFormat format;
  std::string_view name;             // "kml": the command line's name
  std::string_view caption;          // "Kml": the menus say "Export To Kml"
  std::string_view defaultFileName;  // "tavi.kml"
  std::string_view filter;           // the save dialog's filter text
  // Appends the fragment of a mark that has at least one point.
  void (*appendMark)(ExportText& text, const marks::MarkValues& mark);
  // Writes the file around the fragments, whole or not at all.
  void (*writeFile)(const std::string& path, const ExportText& text);
  // What appendMark uses of a mark: an export reads no more.
  marks::MarkParts reads = marks::MarkParts::All;
  // Formats whose file is a head, the fragments as they are and a tail (what writeFile writes)
  // give the head and the tail's pieces, so that the file can be written while the fragments
  // are made; null for the others.
  std::string (*asIsHead)() = nullptr;
  std::array<std::string_view, 2> asIsTail{};

  std::string Extension() const { return "." + std::string(name); }
};

// Every format, in menu order.
std::span<const FormatInfo> ExportFormats();
const FormatInfo& FormatOf(ExportFormat format);
// Null for a name no format has.
const FormatInfo* FindFormat(std::string_view name);

}  // namespace orvenna::exchange
