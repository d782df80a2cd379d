// The KML writer's bytes.
#include <gtest/gtest.h>

#include <initializer_list>

#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/testsupport/ExportSupport.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;

// Pins the KML export in two ways: as exact bytes, and through independent XML and KML readers.
// The byte tests build a mark, pass it through Placemark or call a formatting function directly,
// and compare the result with literal text or with lines joined by Lines. The fixture tests frame
// placemarks into a document, write it to a temporary folder and run xmllint, gpsbabel or ogrinfo
// on it. Names and icon names go in as Windows-1251 bytes and come out as UTF-8. Lines ends each
// piece with CRLF, the last one too, so an expected placemark ends in a line break.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (auto l : lines) {
    s.append(l);
    s.append("\r\n");
  }
  return s;
}

// The icon is the finished reference for the href element and is passed apart from the mark, so
// the mark's own icon name has no effect on the result here.
std::string Placemark(const marks::MarkValues& mark, std::string_view icon = "flag.png") {
  std::string out;
  AppendKmlPlacemark(out, mark, icon);
  return out;
}

// The uneven mix of tabs and spaces is part of the expected output, so tidying the literals breaks
// the test. Coordinates go longitude first with six decimals, then a zero altitude and a space:
// 59.9375 becomes 59.937500.
TEST(KmlTest, PointPlacemarkBytes) {
  EXPECT_EQ(Placemark(Mark("Pier", {Pt(30.5, 59.9375)}, "Old pier")),
            Lines({"\t\t<Placemark>", "\t\t\t<name>Pier</name>", "     <description>",
                   "       <![CDATA[Old pier]]>", "     </description>", "\t    <Style>",
                   "    \t\t<IconStyle>", "    \t  \t<Icon>", "\t\t        <href>flag.png</href>",
                   "\t      \t</Icon>", "\t     \t</IconStyle>", "\t    </Style>", "     <Point>",
                   "      <coordinates>30.500000,59.937500,0 </coordinates>", "     </Point>",
                   "  </Placemark>"}));
}

// With the ends apart (59.9375 against 59.9) the mark stays an open line, gets a LineStyle in
// place of the icon and has no PolyStyle. An empty description still gets its CDATA section.
// Points are parted by the space that follows each of them, which is why one also stands before
// the closing tag's tabs.
TEST(KmlTest, LineStringPlacemarkBytes) {
  // First and last point differ in latitude only.
  EXPECT_EQ(Placemark(Mark("Road", {Pt(30.5, 59.9375), Pt(-0.5, 1), Pt(30.5, 59.9)}, "", "", 255)),
            Lines({"\t\t<Placemark>", "\t\t\t<name>Road</name>", "     <description>",
                   "       <![CDATA[]]>", "     </description>", "\t    <Style>",
                   "    \t\t<LineStyle>", "\t\t      <color>FF0000FF</color>",
                   "\t\t\t    <width>3</width>", "\t       \t</LineStyle>", "\t    </Style>",
                   "\t\t  <LineString>", "\t\t\t  <tessellate>1</tessellate>",
                   "\t\t\t  <coordinates>30.500000,59.937500,0 -0.500000,1.000000,0 "
                   "30.500000,59.900000,0 \t\t\t  </coordinates>",
                   "\t\t\t</LineString>", "\t\t</Placemark>"}));
}

// The last two arguments of Mark are told apart here: 0x1234567 must reach the line's colour and
// -1 the fill's.
TEST(KmlTest, PolygonPlacemarkBytes) {
  // Two equal points already close a ring.
  EXPECT_EQ(Placemark(Mark("Lake", {Pt(1, 2), Pt(1, 2)}, "d", "", 0x1234567, -1)),
            Lines({"\t\t<Placemark>",
                   "\t\t\t<name>Lake</name>",
                   "     <description>",
                   "       <![CDATA[d]]>",
                   "     </description>",
                   "\t    <Style>",
                   "    \t\t<LineStyle>",
                   "\t\t      <color>1234567</color>",
                   "\t\t\t    <width>3</width>",
                   "\t     \t</LineStyle>",
                   "    \t\t<PolyStyle>",
                   "      \t\t<color>FFFFFFFF</color>",
                   "    \t\t</PolyStyle>",
                   "\t    </Style>",
                   "     <Polygon><outerBoundaryIs>",
                   "\t\t    <LinearRing>",
                   "\t\t\t    <tessellate>1</tessellate>",
                   "\t\t\t      <coordinates>1.000000,2.000000,0 1.000000,2.000000,0 \t\t\t  "
                   "</coordinates>",
                   "\t\t\t</LinearRing>",
                   "    </outerBoundaryIs></Polygon>",
                   "\t\t</Placemark>"}));
}

TEST(KmlTest, DocumentFrame) {
  // The frame puts nothing between the Document tags for empty input, and no line break follows
  // the closing kml tag.
  EXPECT_EQ(FormatKmlDocument(""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n<Document>\r\n</Document>\r\n"
            "</kml>");
  // 87 is the length of the two lines before the Document tag: 38 characters and CRLF, then 45 and
  // CRLF. The placemarks bring their own final line break, so the frame adds none.
  EXPECT_EQ(FormatKmlDocument("P\r\n").substr(87), "<Document>\r\nP\r\n</Document>\r\n</kml>");
}

// Values from 0 to 0xFFFFFF get an opaque FF in front of six padded digits, so 255 gives FF0000FF.
// Anything else is printed as unsigned 32-bit hex without padding: 0x1000000 gives seven digits
// and -1 gives FFFFFFFF, the same text as 0xFFFFFF.
TEST(KmlTest, Colours) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "FF000000"},        {255, "FF0000FF"},      {0xFFFFFF, "FFFFFFFF"},
               {0x1000000, "1000000"}, {0xFF0000, "FFFF0000"}, {-1, "FFFFFFFF"},
               {INT32_MIN, "80000000"}};
  for (const auto& c : cases) {
    std::string s;
    AppendKmlColor(s, c.value);
    EXPECT_EQ(s, c.text) << c.value;
  }
}

TEST(KmlTest, TextIsUtf8AndEscaped) {
  // "Мост & <река>" in Windows-1251; the description keeps its markup inside CDATA.
  std::string name = "\xCC\xEE\xF1\xF2 & <\xF0\xE5\xEA\xE0>";
  std::string s = Placemark(Mark(name, {Pt(0, 0)}, "a & <b>", "\xE7\xED\xE0\xEA.png"),
                            KmlIconReference("\xE7\xED\xE0\xEA.png", true, ""));
  // The name is ordinary element text, so the ampersand and both angle brackets must become
  // entities.
  EXPECT_NE(s.find("<name>Мост &amp; &lt;река&gt;</name>"), std::string::npos) << s;
  EXPECT_NE(s.find("<![CDATA[a & <b>]]>"), std::string::npos);
  // Line breaks of the texts are written as the file holds them.
  std::string breaks = Placemark(Mark("a\rb\nc", {Pt(0, 0)}, "1\n2\r\n3\n\r4"));
  // A lone CR and a lone LF each become a full CRLF.
  EXPECT_NE(breaks.find("<name>a\r\nb\r\nc</name>"), std::string::npos) << breaks;
  // CRLF counts as one break and stays as it is, but LF followed by CR counts as two, hence the
  // empty line between 3 and 4.
  EXPECT_NE(breaks.find("<![CDATA[1\r\n2\r\n3\r\n\r\n4]]>"), std::string::npos) << breaks;
  EXPECT_NE(s.find("<href>знак.png</href>"), std::string::npos);
}

// A CDATA section ends at the first "]]>", and nothing can be escaped inside it. The writer
// therefore closes the section after the two brackets and opens a new one for the ">"; a reader
// joins both parts into the original text.
TEST(KmlTest, CdataTerminatorInDescriptionIsSplit) {
  std::string s;
  // The second group has one bracket too many: in "]]]>" the first bracket is plain text and only
  // the last two belong to the terminator.
  AppendCdataText(s, "x]]>y]]]>z");
  EXPECT_EQ(s, "x]]]]><![CDATA[>y]]]]]><![CDATA[>z");
  std::string p = Placemark(Mark("n", {Pt(0, 0)}, "end]]>"));
  // With the terminator at the very end, the new section holds just ">" before the writer's own
  // closing.
  EXPECT_NE(p.find("<![CDATA[end]]]]><![CDATA[>]]>"), std::string::npos);
}

TEST(KmlTest, IconReference) {
  // With true the reference is the bare icon name, as needed inside an archive, and the folder is
  // ignored.
  EXPECT_EQ(KmlIconReference("flag.png", true, "/opt/Editor/"), "flag.png");
  // With false the folder, "MarksIcons/" and the name are joined; the folder is given with its
  // final slash.
  EXPECT_EQ(KmlIconReference("flag.png", false, "/opt/Editor/"), "/opt/Editor/MarksIcons/flag.png");
  // An empty name isn't a special case: the reference then ends at the icon folder.
  EXPECT_EQ(KmlIconReference("", false, "/opt/Editor/"), "/opt/Editor/MarksIcons/");
  EXPECT_EQ(KmlIconReference("", true, "/opt/Editor/"), "");
  // The program's folder is a path of this system; the icon name is code-page text.
  EXPECT_EQ(KmlIconReference("\xE7\xED\xE0\xEA.png", false, "/opt/Редактор/"),
            "/opt/Редактор/MarksIcons/знак.png");
  EXPECT_EQ(KmlIconReference("\xE7\xED\xE0\xEA.png", true, "/opt/Редактор/"), "знак.png");
  // A folder named in another code page, or in bytes of no encoding: the reference is UTF-8.
  const struct {
    const char* folder;
    const char* reference;
  } paths[] = {
      {"/opt/\xD0\xE5\xE4/", "/opt/%D0%E5%E4/MarksIcons/a.png"},
      {"/opt/\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xFF/",
       "/opt/%C0%80%ED%A0%80%F4%90%80%80%FF/MarksIcons/a.png"},
      {"/opt/\xE2\x82/\xF0\x9F\x98\x80/", "/opt/%E2%82/\xF0\x9F\x98\x80/MarksIcons/a.png"},
  };
  // Only bytes that aren't valid UTF-8 are percent-encoded. The cases cover an overlong form (C0
  // 80), a surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80), a byte that never occurs
  // (FF) and a cut sequence (E2 82), while the complete four-byte character F0 9F 98 80 passes
  // unchanged.
  for (const auto& p : paths) EXPECT_EQ(KmlIconReference("a.png", false, p.folder), p.reference);
  // The reference is taken as UTF-8 already, so its Cyrillic isn't converted a second time; only
  // XML escaping is still applied.
  EXPECT_NE(Placemark(Mark("n", {Pt(0, 0)}), "/opt/Редактор/a&b.png")
                .find("<href>/opt/Редактор/a&amp;b.png</href>"),
            std::string::npos);
}

// Every byte value in names, descriptions and icon names: the document stays well-formed
// for a real XML parser and a real KML reader gives back the names and coordinates.
class KmlConsumerTest : public ::testing::Test {
 protected:
  // Follows the export's steps: placemarks are gathered in one string, framed and written. The
  // returned path is good only while the fixture's folder exists.
  std::string WriteKml(const std::vector<marks::MarkValues>& marks) {
    std::string placemarks;
    for (const auto& m : marks) {
      AppendKmlPlacemark(placemarks, m, KmlIconReference(m.iconName, true, ""));
    }
    std::string path = dir / "marks.kml";
    WriteExportFile(path, FormatKmlDocument(placemarks));
    return path;
  }
  TempDir dir;
};

TEST_F(KmlConsumerTest, AnyTextGivesWellFormedDocument) {
  std::string all;
  // The counter is an int because a byte-sized one would wrap before reaching 256. The range
  // includes NUL and other control characters that XML 1.0 doesn't allow even as character
  // references, so escaping alone can't make this text well-formed.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The marks cover all three geometries; the one with two equal points becomes a polygon with
  // empty texts.
  std::vector<marks::MarkValues> marks{
      Mark(all, {Pt(1, 2)}, all, all),
      Mark("]]>", {Pt(1, 2), Pt(3, 4)}, "]]>]]]>", "a&b<c>.png"),
      Mark("", {Pt(1, 2), Pt(1, 2)}, "", ""),
      Mark("\"'&amp;", {Pt(-180, -90)}, "\r\n\n\r<![CDATA[", "&"),
  };
  // With --noout xmllint prints only its complaints, so the output explains a failing status.
  auto r = RunTool("xmllint --noout " + Quoted(WriteKml(marks)));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(KmlConsumerTest, GpsbabelAndOgrReadNamesAndCoordinates) {
  std::vector<marks::MarkValues> marks{
      Mark("Pier & <dock>", {Pt(30.5, 59.9375)}, "x]]>y"),
      Mark("\xCC\xEE\xF1\xF2", {Pt(-0.5, 51.25)}, "line\nbreak"),
      Mark("Road", {Pt(10, 20), Pt(11, 21)}),
      Mark("Lake", {Pt(1, 2), Pt(3, 2), Pt(3, 4), Pt(1, 2)}),
  };
  std::string path = WriteKml(marks);
  auto babel = RunTool("gpsbabel -i kml -f " + Quoted(path) + " -o unicsv -F -");
  ASSERT_EQ(babel.status, 0) << babel.output;
  // The CSV has latitude before longitude, the reverse of KML, so swapped coordinates in the
  // writer would show here.
  EXPECT_NE(babel.output.find("59.937500,30.500000,\"Pier & <dock>\""), std::string::npos)
      << babel.output;
  EXPECT_NE(babel.output.find("51.250000,-0.500000,\"Мост\""), std::string::npos) << babel.output;

  auto ogr = RunTool("ogrinfo -ro -al " + Quoted(path));
  ASSERT_EQ(ogr.status, 0) << ogr.output;
  EXPECT_NE(ogr.output.find("Feature Count: 4"), std::string::npos) << ogr.output;
  // "x]]>y" in one piece shows that the reader rejoined the split CDATA sections. The Lake mark
  // has equal first and last points, so it must arrive as a polygon, and Road as a line.
  for (const char* expected :
       {"POINT Z (30.5 59.9375 0)", "Name (String) = Pier & <dock>", "x]]>y\n",
        "Name (String) = Мост", "POINT Z (-0.5 51.25 0)", "LINESTRING Z (10 20 0,11 21 0)",
        "POLYGON Z ((1 2 0,3 2 0,3 4 0,1 2 0))"}) {
    EXPECT_NE(ogr.output.find(expected), std::string::npos) << expected << "\n" << ogr.output;
  }
}

}  // namespace
}  // namespace orvenna::exchange
