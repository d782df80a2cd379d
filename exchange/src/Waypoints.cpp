#include "orvenna/exchange/Waypoints.h"

#include <cstdint>
#include <cstring>

#include "ByteScan.h"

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

}  // namespace orvenna::exchange
