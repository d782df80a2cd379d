// The GPX writer's document.
#include <gtest/gtest.h>

#include "orvenna/exchange/Gpx.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;
using testing::WriteMarksFile;

// Marks go through WriteMarksFile into a temporary file, and the tests work on the bytes read back
// from it, so what they see is the finished document. One test compares it whole, the others look
// for single elements, and the last also hands the document to xmllint. Marks of one point come
// out as waypoints and longer ones as tracks.
std::string Document(const std::vector<marks::MarkValues>& marks) {
  TempDir dir;
  WriteMarksFile(FormatId::Gpx, dir / "out.gpx", marks);
  return text::ReadWholeFile(dir / "out.gpx");
}

TEST(GpxTest, WaypointsBeforeTracksWithKindsAndColours) {
  // The last point repeats the first, which makes Lake a polygon. Its colours hold 0, but the null
  // flags win: its om:mark element carries no colour attributes.
  marks::MarkValues nullColours = Mark("Lake", {Pt(1, 2), Pt(1.5, 2), Pt(1, 2)}, "", "", 0, 0);
  nullColours.color1Null = nullColours.color2Null = true;
  // Road is given first yet is expected after both waypoints, because the writer puts points
  // before lines. Its latitude of -1e-10 rounds to zero at nine decimals and keeps its sign, and
  // the line feed in its description becomes CR LF. Bare's empty texts leave out their elements.
  const std::string doc =
      Document({Mark("Road", {Pt(30.5, 59.9375), Pt(-0.5, -1e-10)}, "two\nlines", "r.png", 255),
                Mark("Pier", {Pt(30.5, 59.9375)}, "Old pier", "flag.png"),
                Mark("Bare", {Pt(-180, 90)}, "", ""), nullColours});
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<gpx version=\"1.1\" creator=\"Orvenna Marks Editor\" "
            "xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:om=\"https://orvenna.example/gpx/1\">\r\n"
            "  <wpt lat=\"59.937500000\" lon=\"30.500000000\">\r\n"
            "    <name>Pier</name>\r\n"
            "    <desc>Old pier</desc>\r\n"
            "    <sym>flag.png</sym>\r\n"
            "  </wpt>\r\n"
            "  <wpt lat=\"90.000000000\" lon=\"-180.000000000\">\r\n"
            "    <name>Bare</name>\r\n"
            "  </wpt>\r\n"
            "  <trk>\r\n"
            "    <name>Road</name>\r\n"
            "    <desc>two\r\nlines</desc>\r\n"
            "    <extensions><om:mark kind=\"line\" color1=\"255\" color2=\"-1\"/></extensions>\r\n"
            "    <trkseg>\r\n"
            "      <trkpt lat=\"59.937500000\" lon=\"30.500000000\"/>\r\n"
            "      <trkpt lat=\"-0.000000000\" lon=\"-0.500000000\"/>\r\n"
            "    </trkseg>\r\n"
            "  </trk>\r\n"
            "  <trk>\r\n"
            "    <name>Lake</name>\r\n"
            "    <extensions><om:mark kind=\"polygon\"/></extensions>\r\n"
            "    <trkseg>\r\n"
            "      <trkpt lat=\"2.000000000\" lon=\"1.000000000\"/>\r\n"
            "      <trkpt lat=\"2.000000000\" lon=\"1.500000000\"/>\r\n"
            "      <trkpt lat=\"2.000000000\" lon=\"1.000000000\"/>\r\n"
            "    </trkseg>\r\n"
            "  </trk>\r\n"
            "</gpx>\r\n");
}

// GPX takes longitudes in [-180, 180).
TEST(GpxTest, TheAntimeridianIsWrittenAsMinus180) {
  // 179.9999999999 is below 180, but nine decimals round it to 180.000000000, so the wrap to -180
  // must take rounding into account.
  const std::string doc = Document(
      {Mark("East", {Pt(180, 1)}, "", ""), Mark("Nearly", {Pt(179.9999999999, 2)}, "", ""),
       Mark("West", {Pt(-180, 3)}, "", ""), Mark("Line", {Pt(179.5, 4), Pt(180, 5)}, "", "")});
  for (const char* point : {"<wpt lat=\"1.000000000\" lon=\"-180.000000000\">",
                            "<wpt lat=\"2.000000000\" lon=\"-180.000000000\">",
                            "<wpt lat=\"3.000000000\" lon=\"-180.000000000\">",
                            "<trkpt lat=\"4.000000000\" lon=\"179.500000000\"/>",
                            "<trkpt lat=\"5.000000000\" lon=\"-180.000000000\"/>"}) {
    EXPECT_NE(doc.find(point), std::string::npos) << point << "\n" << doc;
  }
  // The quote directly before 180 keeps the expected -180 values from matching.
  EXPECT_EQ(doc.find("lon=\"180"), std::string::npos) << doc;
}

TEST(GpxTest, TextIsEscapedUtf8AndTheDocumentWellFormed) {
  // Windows-1251: 0xCF 0xF0 0xE8 "При", 0x98 has no character.
  const std::string name = "a&b<c>\"d\" \x01\x1f\t\xCF\xF0\xE8\x98";
  // The bytes 0x01 and 0x1F cannot stand in XML 1.0, so each turns into a space; the tab stays.
  // 0x98 becomes U+FFFD, written as EF BF BD.
  const std::string doc = Document({Mark(name, {Pt(1, 2)}, "x]]>y", "\"q\".png")});
  EXPECT_NE(doc.find("<name>a&amp;b&lt;c&gt;\"d\"   \t\xD0\x9F\xD1\x80\xD0\xB8\xEF\xBF\xBD</name>"),
            std::string::npos)
      << doc;
  // XML forbids a bare ]]> in character data, hence the escaped bracket.
  EXPECT_NE(doc.find("<desc>x]]&gt;y</desc>"), std::string::npos);
  TempDir dir;
  text::WriteFileAtomically(dir / "t.gpx", doc);
  auto r = RunTool("xmllint --noout --nonet " + Quoted(dir / "t.gpx"));
  EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
}  // namespace orvenna::exchange
