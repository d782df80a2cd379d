#include "orvenna/export/Waypoints.h"

namespace orvenna::exporting {
namespace {

// A field of the comma-separated record: commas, line breaks and NULs (which would end the
// file) become spaces so that the record keeps its fields and its line.
void AppendWaypointField(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c == ',' || c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
}

}  // namespace

std::string CommasToSpaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = ' ';
  }
  return out;
}

void AppendWaypointLine(std::string& out, const MarkValues& mark) {
  const TMarkPoint& first = mark.points.front();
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

std::string FormatWaypointFile(std::string_view lines, std::string_view publisher) {
  std::string file;
  file.reserve(lines.size() + 96);
  file.append("OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n");
  file.append(publisher);
  file.append("\r\n");
  file.append(lines);
  return file;
}

}  // namespace orvenna::exporting
