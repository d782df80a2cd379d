// The waypoint file: its writer and its reader.
#include "orvenna/exchange/Waypoints.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "ByteScan.h"
#include "ImportSupport.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// A field of the comma-separated record: commas, line breaks and NULs (which would end the
// file) become spaces so that the record keeps its fields and its line.
void AppendWaypointField(std::string& out, std::string_view text) {
  size_t start = out.size();
  out.append(text);
  char* p = out.data() + start;
  char* end = p + text.size();
  // Skips eight bytes at a time while none of them needs replacing.
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((FlagBytesEqual(w, '\0') | FlagBytesEqual(w, ',') | FlagBytesEqual(w, '\r') |
         FlagBytesEqual(w, '\n')) == 0) {
      p += 8;
      continue;
    }
    for (char* q = p; q < p + 8; ++q) {
      if (*q == ',' || *q == '\r' || *q == '\n' || *q == '\0') *q = ' ';
    }
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == ',' || *p == '\r' || *p == '\n' || *p == '\0') *p = ' ';
  }
}

}  // namespace

std::string CommasToSpaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = ' ';
  }
  return out;
}

void AppendWaypointLine(std::string& out, const marks::MarkValues& mark) {
  const marks::TMarkPoint& first = mark.points.front();
  out.append("-1,");
  AppendWaypointField(out, mark.name);
  out.push_back(',');
  text::AppendFixed6(out, first.lat);
  out.push_back(',');
  text::AppendFixed6(out, first.lon);
  out.append(",,2,1,5,,65535,");
  AppendWaypointField(out, mark.description);
  out.append(",0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
}

std::string WaypointFileHeader(std::string_view publisher) {
  std::string header("OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n");
  header.append(publisher);
  header.append("\r\n");
  return header;
}

std::string FormatWaypointFile(std::string_view lines, std::string_view publisher) {
  return WaypointFileHeader(publisher).append(lines);
}

namespace {

// The file takes each line as it is made, after the header.
class WaypointWriter : public MarkWriter {
 public:
  using MarkWriter::MarkWriter;
  std::unique_ptr<MarkWriter> Fresh() const override {
    return std::make_unique<WaypointWriter>(dirs_);
  }
  void Append(const marks::MarkValues& mark) override { AppendWaypointLine(text_, mark); }

 private:
  bool Streams() const override { return true; }
  void WriteHead(text::StagedFile& file) override { file.Write(WaypointFileHeader()); }
  void WriteRest(text::StagedFile& file, std::string_view unwritten) override {
    file.Write(unwritten);
  }
};

}  // namespace

ImportedFile ReadWaypointFile(std::string_view bytes) {
  using namespace importing;
  using marks::TMarkPoint;
  constexpr std::string_view kSignature = "OziExplorer Waypoint File";
  if (bytes.substr(0, kSignature.size()) != kSignature) {
    throw ImportFormatError("the first line does not start with \"OziExplorer Waypoint File\"");
  }
  ImportedFile file;
  auto trimSpaces = [](std::string_view s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view{};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  size_t lineNumber = 0;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < bytes.size()) {
      bool crLf = bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n';
      pos += crLf ? 2 : 1;
    }
    if (++lineNumber <= 4) continue;
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
      size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (fields.size() < 11) continue;
    ImportedMark mark;
    mark.name = trimSpaces(fields[1]);
    mark.description = trimSpaces(fields[10]);
    TMarkPoint point;
    PointCheck check = MakePoint(trimSpaces(fields[3]), trimSpaces(fields[2]), point);
    mark.points.push_back(point);
    std::string utf8Name = text::CodePageToUtf8(mark.name);
    AddMark(file, std::move(mark), utf8Name, check);
  }
  return file;
}

constexpr std::string_view kExtensions[] = {".wpt"};
extern const Format kWptFormat{
    FormatId::Wpt,
    "wpt",
    kExtensions,
    "Wpt",
    "tavi.wpt",
    "Track Files ( *.wpt)|*.wpt|All Files (*.* )|*.*",
    "mnExportCatalogToWpt",
    "mnSaveSelectedToWpt",
    marks::MarkParts::NameDescriptionFirstPoint,
    [](IconDirs dirs) -> std::unique_ptr<MarkWriter> {
      return std::make_unique<WaypointWriter>(std::move(dirs));
    },
    ReadWaypointFile,
};

}  // namespace orvenna::exchange
