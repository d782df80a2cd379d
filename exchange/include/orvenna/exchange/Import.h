// What an import reads from a file of any exchange format, and how it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/marks/Mark.h"
#include "orvenna/text/Error.h"

namespace orvenna::exchange {

// A mark read from a file. Texts are in the catalogue's code page; empty means none.
struct ImportedMark {
  std::string name;
  std::string description;
  std::string iconName;
  std::optional<int32_t> color1;
  std::optional<int32_t> color2;
  // Formats with columns carry these too; none given stores null scales and visible True.
  std::optional<int32_t> scale1;
  std::optional<int32_t> scale2;
  std::optional<bool> visible;
  marks::TArrayExtended points;  // at least one, every one within -90..90, -180..180
  bool lostCharacters = false;   // a character the code page lacks became '?'
  std::string iconHref;          // UTF-8: the icon's reference as a KML document writes it
  int packedIcon = -1;           // the ImportedFile::icons entry the mark names; -1: none
};

// An icon packed in an archive: its plain file name (UTF-8) ending in ".png" in any case,
// wherever in the archive it lies (two icons may share a name), and its bytes, not yet
// checked to decode.
struct PackedIcon {
  std::string name;
  std::string bytes;
};

struct ImportedFile {
  std::vector<ImportedMark> marks;      // in file order
  std::vector<text::Message> warnings;  // UTF-8, one line each: the marks that were skipped
  std::vector<PackedIcon> icons;
  std::vector<std::string> links;  // UTF-8: NetworkLink references left to the caller
};

// The encodings offered for a waypoint file besides the one found from its bytes: iconv names,
// as the command line's --encoding takes them.
inline constexpr std::string_view kWaypointEncodings[] = {
    "UTF-8", "WINDOWS-1251", "WINDOWS-1252", "CP866", "KOI8-R", "ISO-8859-1", "ISO-8859-5"};

// How an import reads a file.
struct ImportOptions {
  // A waypoint file's encoding, an iconv name; empty: UTF-8 after a byte-order mark, or when
  // the bytes are valid UTF-8, else the catalogue's code page.
  std::string encoding = {};
  // A format of layers reads only the layer of this name (UTF-8); empty: every layer.
  std::string layer = {};
};

// An import reads files up to this size, a larger one is refused before it is read: a
// reader holds the file and the marks it gives at once.
inline constexpr uint64_t kMostImportBytes = uint64_t{2} << 30;
inline constexpr std::string_view kMostImportText = "2 GiB";

// A file that is not of its format; what() is the reason, without a full stop.
class ImportFormatError : public text::Error {
 public:
  using text::Error::Error;
};

// The readers of the formats (in their files); they never expand entities, load a DTD or
// touch the network.
ImportedFile ReadGpx(std::string_view bytes);
ImportedFile ReadKml(std::string_view bytes);
ImportedFile ReadKmz(std::string_view bytes);
// A waypoint file's points are converted from the datum its second line names to WGS 84;
// a datum it does not know fails the import, naming it.
ImportedFile ReadWaypointFile(std::string_view bytes, const ImportOptions& options = {});

// How a warning names a mark: mark "NAME" (UTF-8, line breaks and tabs escaped).
text::Message WarningMarkName(std::string_view utf8Name);

}  // namespace orvenna::exchange
