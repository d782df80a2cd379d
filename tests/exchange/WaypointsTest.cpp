// The waypoint file's lines.
#include <gtest/gtest.h>

#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/testsupport/ExportSupport.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;

// AppendWaypointLine adds to the string it is given, so starting from an empty one yields exactly
// one record with its line end.
std::string Line(const marks::MarkValues& mark) {
  std::string s;
  AppendWaypointLine(s, mark);
  return s;
}

TEST(WaypointsTest, LineHasLatitudeFirstAndTheFixedFields) {
  // Pt takes the longitude first and the record puts the latitude first, so Pt(-0.5, 59.9375)
  // becomes 59.937500,-0.500000. The second point, 7 and 8, shows nowhere: the first point alone
  // stands for the mark.
  EXPECT_EQ(Line(Mark("Pier", {Pt(-0.5, 59.9375), Pt(7, 8)}, "old")),
            "-1,Pier,59.937500,-0.500000,,2,1,5,,65535,old,0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
  // Empty texts leave empty fields between their commas, so the later fields keep their places.
  EXPECT_EQ(Line(Mark("", {Pt(1, 2)}, "")),
            "-1,,2.000000,1.000000,,2,1,5,,65535,,0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
}

TEST(WaypointsTest, CommasAndLineBreaksBecomeSpaces) {
  // Each comma becomes one space and runs are not merged. This function leaves CR LF alone; the
  // line breaks inside a field are replaced on the way through AppendWaypointLine.
  EXPECT_EQ(CommasToSpaces("a,b,,c\r\n"), "a b  c\r\n");
  // Code-page bytes stay as they are; a break would split the record across lines.
  EXPECT_EQ(Line(Mark("a,b\r\n\xCC", {Pt(1, 2)}, "x\ny\rz,")),
            "-1,a b  \xCC,2.000000,1.000000,,2,1,5,,65535,x y z ,0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
}

TEST(WaypointsTest, LongFieldsAreCleanedThroughout) {
  std::string text;
  // The literal has 12 characters plus its terminating NUL, so i % 13 reaches that too and a full
  // round brings two NULs.
  for (int i = 0; i < 100; ++i) text += "ab,\r\ncd\xE9\0xyz"[i % 13];
  std::string cleaned = text;
  for (char& c : cleaned) {
    if (c == ',' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  // Cleaning goes character for character, so both fields keep their 100 characters.
  EXPECT_EQ(Line(Mark(text, {Pt(1, 2)}, text)), "-1," + cleaned +
                                                    ",2.000000,1.000000,,2,1,5,,65535," + cleaned +
                                                    ",0,0,0,-777,7,0,17,7,5.0,0,,,\r\n");
}

TEST(WaypointsTest, FileHeader) {
  EXPECT_EQ(FormatWaypointFile(""),
            "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n"
            "https://orvenna.example/\r\n");
  // The second argument replaces the fourth header line, and the records follow as given.
  EXPECT_EQ(FormatWaypointFile("L\r\n", "P"),
            "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nP\r\nL\r\n");
}

TEST(WaypointsTest, GpsbabelReadsEveryWaypoint) {
  TempDir dir;
  std::string lines;
  AppendWaypointLine(lines, Mark("Pier,north", {Pt(30.5, 59.9375)}, "multi\r\nline"));
  AppendWaypointLine(lines, Mark("West", {Pt(-0.5, -33.25)}, ""));
  AppendWaypointLine(lines, Mark("Road", {Pt(10.123456, 20.654321), Pt(11, 21)}));
  std::string path = dir / "marks.wpt";
  WriteExportFile(path, FormatWaypointFile(lines));
  auto r = RunTool("gpsbabel -i ozi -f " + Quoted(path) + " -o unicsv -F -");
  // Stop here if the tool failed, since its output would then say nothing about the records.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("59.937500,30.500000,\"Pier north\",\"multi  line\""), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("-33.250000,-0.500000,\"West\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("20.654321,10.123456,\"Road\""), std::string::npos) << r.output;
}

}  // namespace
}  // namespace orvenna::exchange
