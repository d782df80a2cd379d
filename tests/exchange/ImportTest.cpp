// The readers of every exchange format, and the registry's names and texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/exchange/Kmz.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

using testing::Quoted;
using testing::RunTool;
using testing::TempDir;

// Documents written in place, built in temporary directories or taken from fixtures go through the
// readers, and the tests compare the marks, icons and warnings that come back. Trouble with one
// mark leaves a warning while the rest is imported; trouble with the whole file throws
// ImportFormatError. Small helpers turn coordinates, colours and whole results into text so that
// they compare exactly. KMZ archives come from command line tools, from the program's own writer
// or from a script, and some are read under a memory limit. The last tests cover how formats are
// found and named in dialogs.
std::string Fixed9(const text::Extended80& x) {
  std::string s;
  text::AppendFixed9(s, x);
  return s;
}

// "lon lat; lon lat" of a mark's points.
std::string Points(const ImportedMark& m) {
  std::string s;
  for (const auto& p : m.points) {
    if (!s.empty()) s += "; ";
    // Longitude comes first, as in KML. GPX tests write lat before lon, so their expected pairs
    // look swapped against the input.
    s += Fixed9(p.lon) + " " + Fixed9(p.lat);
  }
  return s;
}

// An absent colour gets a word of its own, so it cannot be mistaken for a stored 0 or -1.
std::string Colour(const std::optional<int32_t>& c) { return c ? std::to_string(*c) : "null"; }

TEST(ImportGpxTest, WaypointsRoutesAndTrackSegmentsInFileOrder) {
  const ImportedFile f = ReadGpx(R"(<?xml version="1.0"?>
<gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0">
 <wpt lat="59.9375" lon="30.5"><name> Pier </name><cmt>from cmt</cmt><sym>flag.png</sym></wpt>
 <trk><name>Walk</name><desc>d</desc>
  <trkseg><trkpt lat="1" lon="2"/><trkpt lat="3" lon="4"/></trkseg>
  <trkseg></trkseg>
  <trkseg><trkpt lat="5" lon="6"/><trkpt lat="-7.5e-1" lon="+8"/></trkseg>
 </trk>
 <rte><name>Route</name><desc></desc><cmt>c</cmt><rtept lat="0" lon="0"/><rtept lat="1" lon="1"/></rte>
</gpx>)");
  // One waypoint, two track segments with points and one route. The empty segment gives no mark,
  // only the warning checked at the end.
  ASSERT_EQ(f.marks.size(), 4u);
  EXPECT_EQ(f.marks[0].name, "Pier");
  // A missing desc falls back to cmt. The route below shows that an empty desc does too.
  EXPECT_EQ(f.marks[0].description, "from cmt");
  EXPECT_EQ(f.marks[0].iconName, "flag.png");
  EXPECT_EQ(Points(f.marks[0]), "30.500000000 59.937500000");
  EXPECT_EQ(f.marks[1].name, "Walk");
  EXPECT_EQ(f.marks[1].description, "d");
  EXPECT_EQ(Points(f.marks[1]), "2.000000000 1.000000000; 4.000000000 3.000000000");
  // Segments are numbered by their place in the track, the empty one included: the first keeps the
  // plain name, the second would be "Walk (2)", and so the third is "Walk (3)".
  EXPECT_EQ(f.marks[2].name, "Walk (3)");
  EXPECT_EQ(f.marks[2].description, "d");
  // Signs and exponents are read in coordinates: -7.5e-1 is -0.75 and +8 is 8.
  EXPECT_EQ(Points(f.marks[2]), "6.000000000 5.000000000; 8.000000000 -0.750000000");
  EXPECT_EQ(f.marks[3].name, "Route");
  EXPECT_EQ(f.marks[3].description, "c");
  EXPECT_FALSE(f.marks[0].color1 || f.marks[1].color1);
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_EQ(f.warnings[0].English(), "mark \"Walk (2)\" has no points and was not imported.");
}

TEST(ImportGpxTest, TheCatalogueExtensionRestoresKindAndColours) {
  const ImportedFile f = ReadGpx(R"(<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"
     xmlns:om="https://orvenna.example/gpx/1" xmlns:x="urn:other">
 <trk><name>Lake</name><extensions><om:mark kind="polygon" color1="255" color2="-1"/></extensions>
  <trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="1"/><trkpt lat="2" lon="2"/></trkseg></trk>
 <trk><name>Closed</name><extensions><om:mark kind="polygon" color1="x"/></extensions>
  <trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="1"/><trkpt lat="1" lon="1"/></trkseg></trk>
 <trk><name>Other</name><extensions><x:mark kind="polygon" color1="7"/></extensions>
  <trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="1"/></trkseg></trk>
 <trk><name>One</name><extensions><om:mark kind="polygon"/></extensions>
  <trkseg><trkpt lat="1" lon="1"/></trkseg></trk>
</gpx>)");
  ASSERT_EQ(f.marks.size(), 4u);
  EXPECT_EQ(f.marks[3].points.size(), 1u);  // its last point is its first
  // The polygon kind closes the ring: three points are in the file, and the first is added again
  // as the fourth.
  EXPECT_EQ(Points(f.marks[0]),
            "1.000000000 1.000000000; 1.000000000 2.000000000; 2.000000000 2.000000000; "
            "1.000000000 1.000000000");
  EXPECT_EQ(Colour(f.marks[0].color1) + " " + Colour(f.marks[0].color2), "255 -1");
  // This ring is already closed in the file, so no fourth point is added.
  EXPECT_EQ(f.marks[1].points.size(), 3u);
  // A colour that is not a number is dropped without losing the mark or giving up its kind.
  EXPECT_EQ(Colour(f.marks[1].color1), "null");
  // The prefix x stands for another namespace, so its mark element is not ours although its local
  // name matches. The line stays open with two points, and the colour 7 is ignored.
  EXPECT_EQ(f.marks[2].points.size(), 2u);
  EXPECT_EQ(Colour(f.marks[2].color1), "null");
}

TEST(ImportKmlTest, PlacemarksAtAnyDepthWithStylesAndMultiGeometry) {
  const ImportedFile f = ReadKml(R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document>
 <Style id="s1"><IconStyle><Icon><href>http://host/icons/shared.png</href></Icon></IconStyle>
   <LineStyle><color>ff00ff00</color></LineStyle></Style>
 <StyleMap id="m1"><Pair><key>highlight</key><styleUrl>#none</styleUrl></Pair>
   <Pair><key>normal</key><styleUrl>#s1</styleUrl></Pair></StyleMap>
 <Folder><Folder>
  <Placemark><name>Deep</name><styleUrl>#m1</styleUrl>
   <description>  <![CDATA[  keep  <b>this</b> ]]>  </description>
   <Point><coordinates> 30.5,59.9375,0 </coordinates></Point></Placemark>
 </Folder></Folder>
 <Placemark><name>Multi</name><description>a &amp; b</description>
  <Style><IconStyle><Icon><href>C:\Editor\MarksIcons\own.png</href></Icon></IconStyle>
   <PolyStyle><color>1234567</color></PolyStyle></Style>
  <styleUrl>#s1</styleUrl>
  <MultiGeometry>
   <LineString><coordinates>1,2 3,4,5</coordinates></LineString>
   <Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1</coordinates></LinearRing>
   </outerBoundaryIs></Polygon>
  </MultiGeometry></Placemark>
 <Placemark><name>Empty</name></Placemark>
</Document></kml>)");
  // Deep gives one mark and Multi gives two, one for each geometry, both under the same name.
  // Empty has no geometry and leaves only a warning.
  ASSERT_EQ(f.marks.size(), 3u);
  EXPECT_EQ(f.marks[0].name, "Deep");
  // Blanks around the CDATA section are dropped, while those inside it are kept, and the markup in
  // it stays plain text.
  EXPECT_EQ(f.marks[0].description, "  keep  <b>this</b> ");
  // The style is reached in two steps, from m1 to its normal pair and from there to s1. The
  // highlight pair comes first and names a style that does not exist, so taking the first pair
  // would lose the icon. Of the href only the last part is kept.
  EXPECT_EQ(f.marks[0].iconName, "shared.png");
  // The eight digits ff00ff00 begin with the alpha byte. Dropping it leaves 0x00ff00.
  EXPECT_EQ(Colour(f.marks[0].color1), std::to_string(0x00ff00));
  EXPECT_EQ(f.marks[1].name, "Multi");
  EXPECT_EQ(f.marks[1].description, "a & b");
  // The placemark's own Style wins over the shared one, although its styleUrl comes later in the
  // file. Backslashes separate the parts of an href as slashes do.
  EXPECT_EQ(f.marks[1].iconName, "own.png");
  // The third number of a coordinate, the altitude, is left out.
  EXPECT_EQ(Points(f.marks[1]), "1.000000000 2.000000000; 3.000000000 4.000000000");
  EXPECT_EQ(f.marks[2].name, "Multi");
  // The ring in the file has three points and is not closed; the reader adds the first point at
  // the end.
  EXPECT_EQ(Points(f.marks[2]),
            "0.000000000 0.000000000; 1.000000000 0.000000000; 1.000000000 1.000000000; "
            "0.000000000 0.000000000");
  // These seven digits are taken whole, with nothing cut off as alpha the way it was from the
  // eight digits above.
  EXPECT_EQ(Colour(f.marks[2].color2), std::to_string(0x1234567));
  // Styles merge value by value: the placemark's own Style sets no line colour, so that one still
  // comes from s1 while the fill colour is its own.
  EXPECT_EQ(Colour(f.marks[2].color1), std::to_string(0x00ff00));
  ASSERT_EQ(f.warnings.size(), 1u);
  EXPECT_EQ(f.warnings[0].English(), "mark \"Empty\" has no points and was not imported.");
}

TEST(ImportKmlTest, CdataSectionsSideBySideAreOneExactValue) {
  // A CDATA section cannot contain ]]> itself, so a writer splits it over two sections. The first
  // description holds such a pair; the second has ordinary text between its sections.
  const ImportedFile f = ReadKml(
      "<kml><Placemark><name>A</name><description>\n <![CDATA[ a]]]]><![CDATA[>b\t]]>\n"
      "</description><Point><coordinates>1,2</coordinates></Point></Placemark>"
      "<Placemark><name>B</name><description> <![CDATA[ x ]]> y <![CDATA[ z ]]> </description>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>");
  ASSERT_EQ(f.marks.size(), 2u);
  // The sections hold " a]]" and ">b" with a tab. Joined they are the exact value, and the line
  // breaks around them do not count.
  EXPECT_EQ(f.marks[0].description, " a]]>b\t");
  // The y outside the sections makes this ordinary mixed text, so the whole is trimmed at its ends
  // and the blanks between the parts stay.
  EXPECT_EQ(f.marks[1].description, "x  y  z");
}

TEST(ImportTest, UnreadableAndOutOfRangeCoordinatesSkipTheirMark) {
  struct Case {
    const char* lonLat;
    bool readable;
  };
  // The limits themselves are allowed, and the smallest step past them is not. 1e3 is a number but
  // too large, while hexadecimal, a missing part, a fourth part and a number without a digit
  // before its point are refused as well.
  const Case cases[] = {{"180,90", true},
                        {"-180,-90", true},
                        {"180.0000001,0", false},
                        {"0,-90.000000001", false},
                        {"1e3,0", false},
                        {"0x1,2", false},
                        {"1,", false},
                        {"a,b", false},
                        {"1,2,3,4", false},
                        {"1", false},
                        {".5,1", false}};
  for (const Case& c : cases) {
    // The line feed in the name shows that a warning stays on one line: it is printed there as a
    // backslash and an n.
    const std::string kml = std::string("<kml><Placemark><name>P\n1</name><Point><coordinates>") +
                            c.lonLat + "</coordinates></Point></Placemark></kml>";
    const ImportedFile f = ReadKml(kml);
    if (c.readable) {
      EXPECT_EQ(f.marks.size(), 1u) << c.lonLat;
      EXPECT_TRUE(f.warnings.empty()) << c.lonLat;
    } else {
      EXPECT_TRUE(f.marks.empty()) << c.lonLat;
      ASSERT_EQ(f.warnings.size(), 1u) << c.lonLat;
      // Finding the text at position 0 means the warning starts with it. What follows differs
      // between coordinates out of range and coordinates that cannot be read, and either will do
      // here.
      EXPECT_EQ(f.warnings[0].English().rfind("mark \"P\\n1\" has coordinates ", 0), 0u)
          << f.warnings[0];
    }
  }
  const ImportedFile gpx = ReadGpx(
      R"(<gpx><wpt lat="91" lon="0"><name>High</name></wpt><wpt lon="1"><name>NoLat</name></wpt>
         <wpt lat=" 1 " lon="2"><name>Ok</name></wpt></gpx>)");
  // Blanks around a GPX number are accepted, so Ok is imported. The other two are reported in file
  // order, each with its own reason.
  ASSERT_EQ(gpx.marks.size(), 1u);
  EXPECT_EQ(text::EnglishTexts(gpx.warnings),
            (std::vector<std::string>{
                "mark \"High\" has coordinates outside latitude -90..90 or longitude -180..180 "
                "and was not imported.",
                "mark \"NoLat\" has coordinates that cannot be read and was not imported."}));
}

TEST(ImportTest, CharactersTheCodePageLacksBecomeQuestionMarks) {
  // The name holds two Cyrillic letters, the euro sign and a Chinese character in UTF-8. The last
  // is the one the code page lacks.
  const ImportedFile f = ReadGpx(
      "<gpx><wpt lat=\"1\" lon=\"2\"><name>\xD0\x9F\xD0\xB8\xE2\x82\xAC\xE4\xB8\xAD"
      "</name><desc>\xF0\x9F\x98\x80?</desc></wpt>"
      "<wpt lat=\"1\" lon=\"2\"><name>plain?</name></wpt></gpx>");
  ASSERT_EQ(f.marks.size(), 2u);
  EXPECT_EQ(f.marks[0].name, "\xCF\xE8\x88?");  // the euro sign is in the code page
  // One question mark stands for the whole emoji, not for each of its four bytes; the other was in
  // the text already.
  EXPECT_EQ(f.marks[0].description, "??");
  EXPECT_TRUE(f.marks[0].lostCharacters);
  // A question mark that was in the file is no loss, so the flag has to come from the conversion
  // and cannot be worked out from the text afterwards.
  EXPECT_FALSE(f.marks[1].lostCharacters);
}

TEST(ImportTest, FilesNotOfTheirFormatFailWithTheirReason) {
  struct Case {
    FormatId format;
    std::string bytes;
    std::string reasonStart;
  };
  // Each reason is only the beginning of the message, because some messages go on with details
  // such as the parser's own words.
  const Case cases[] = {
      {FormatId::Gpx, "<kml/>", "the root element is not gpx"},
      {FormatId::Kml, "<gpx/>", "the root element is not kml"},
      {FormatId::Kml, "", "the file is not well-formed XML"},
      {FormatId::Gpx, "<gpx><wpt></gpx>", "the file is not well-formed XML (line 1: "},
      {FormatId::Kml, std::string(300, '<'), "the file is not well-formed XML"},
      {FormatId::Kmz, "PK\x03\x04garbage", "the file is not a zip archive"},
      {FormatId::Wpt, "Ozi\r\n", "the first line does not start with"},
  };
  for (const Case& c : cases) {
    try {
      ReadImportFile(c.format, c.bytes);
      // Reached only when the reader accepted the file.
      ADD_FAILURE() << c.reasonStart;
    } catch (const ImportFormatError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.reasonStart, 0), 0u) << e.what();
    }
  }
  // 400 folders inside each other, none of them closed: the reader has to end with its own
  // exception here too.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "<Folder>";
  EXPECT_THROW(ReadKml("<kml>" + deep), ImportFormatError);
}

TEST(ImportTest, EntitiesAreNeverExpandedNorFetched) {
  TempDir dir;
  text::WriteFileAtomically(dir / "secret.txt", "SECRET");
  // Three kinds of entity are declared: an external one naming a file that exists, an internal
  // one, and a parameter entity that would load more declarations from a server.
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n"
      " <!ENTITY ext SYSTEM \"file://" +
      dir / "secret.txt" +
      "\">\n"
      " <!ENTITY a \"aaaaaaaaaa\">\n"
      " <!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x.dtd\"> %remote;\n]>\n"
      "<gpx><wpt lat=\"1\" lon=\"2\"><name>&ext;x&a;&amp;&#1055;</name>"
      "<desc>&a;</desc></wpt></gpx>";
  const ImportedFile f = ReadGpx(doc);
  ASSERT_EQ(f.marks.size(), 1u);
  // Both declared entities vanish. The built-in &amp; and the numeric reference are still
  // resolved, the latter to the Cyrillic letter that is 0xCF in the code page.
  EXPECT_EQ(f.marks[0].name, "x&\xCF");
  EXPECT_EQ(f.marks[0].description, "");

  // Each level names the one below it ten times, so l9 would expand to 10^9 copies of "lol", about
  // three billion characters.
  std::string laughs = "<!DOCTYPE kml [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs +=
      "]><kml><Placemark><name>&l9;</name><description>&l9;&l9;</description>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>";
  // Two outcomes are accepted: the document is read with the entity left out, or it is refused as
  // not well-formed. An expanded name would fail the comparison.
  try {
    const ImportedFile k = ReadKml(laughs);
    ASSERT_EQ(k.marks.size(), 1u);
    EXPECT_EQ(k.marks[0].name, "");
  } catch (const ImportFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("not well-formed"), std::string::npos) << e.what();
  }
}

TEST(ImportTest, WaypointFilesOfOursAndOfOthers) {
  // The file mixes CR LF, LF and a lone CR as line ends, and the waypoint fields give latitude
  // before longitude. The empty line is passed over without a warning.
  const ImportedFile f = ReadWaypointFile(
      "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nhttps://x/\r\n"
      "-1, Pier ,59.937500,30.500000,,2,1,5,,65535, Old \xCF pier ,0,0,0,-777,7,0,17,7,5.0,0,,,\r\n"
      "too,few,fields\r\n"
      "\n"
      "   1,WP2         ,  -1.5,  -0.25,40000.0,  0, 1, 3, 0, 65535,,0,0\n"
      "2,Far,95,0,,2,1,5,,65535,,0\r");
  ASSERT_EQ(f.marks.size(), 2u);
  // Names and descriptions lose the blanks around them. The byte 0xCF followed by a space is not
  // UTF-8, so the text is taken as being in the code page already and keeps the byte.
  EXPECT_EQ(f.marks[0].name, "Pier");
  EXPECT_EQ(f.marks[0].description, "Old \xCF pier");
  EXPECT_EQ(Points(f.marks[0]), "30.500000000 59.937500000");
  EXPECT_EQ(f.marks[1].name, "WP2");
  EXPECT_EQ(f.marks[1].description, "");
  EXPECT_EQ(Points(f.marks[1]), "-0.250000000 -1.500000000");
  ASSERT_EQ(f.warnings.size(), 2u);
  EXPECT_EQ(f.warnings[0].English(),
            "line 6 has 3 fields, fewer than a waypoint's 11, and was not imported.");
  EXPECT_NE(f.warnings[1].English().find("\"Far\" has coordinates outside"), std::string::npos);
}

// The header and one waypoint line, in whatever bytes the case gives.
std::string WaypointFile(std::string_view datum, std::string_view line) {
  return "OziExplorer Waypoint File Version 1.1\r\n" + std::string(datum) +
         "\r\nReserved 2\r\n\r\n" + std::string(line) + "\r\n";
}

TEST(ImportTest, WaypointFilesInTheirEncodings) {
  // It starts with the comma that ends the name and stops just before the description, so a case
  // puts its name in front and its description behind.
  const std::string line = ",59.9375,30.5,,2,1,5,,65535,";
  const struct Case {
    std::string bytes;
    // Empty leaves the choice to the reader: UTF-8 when the bytes are valid as such, otherwise the
    // code page.
    std::string encoding;
    std::string name;  // code page
    bool lost = false;
  } cases[] = {
      // "Мост" in UTF-8 after a byte-order mark, in UTF-8 without one, and in Windows-1251.
      {"\xEF\xBB\xBF" + WaypointFile("WGS 84", "1,\xD0\x9C\xD0\xBE\xD1\x81\xD1\x82" + line + "d"),
       "", "\xCC\xEE\xF1\xF2"},
      {WaypointFile("WGS 84", "1,\xD0\x9C\xD0\xBE\xD1\x81\xD1\x82" + line + "d"), "",
       "\xCC\xEE\xF1\xF2"},
      {WaypointFile("WGS 84", "1,\xCC\xEE\xF1\xF2" + line + "d"), "", "\xCC\xEE\xF1\xF2"},
      // Windows-1252 "5 € café", named: the euro sign is in the code page, the é is not.
      {WaypointFile("WGS 84", "1,5 \x80 caf\xE9" + line + "d"), "CP1252", "5 \x88 caf?", true},
      {"\xEF\xBB\xBF" + WaypointFile("WGS 84", "1,x" + line + "d"), "UTF-8", "x"},
      // Windows-1251 "Йї" reads as UTF-8 too, but the files this program writes are never.
      {"OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\n" +
           std::string(kPublisherWebAddress) + "\r\n1,\xC9\xBF" + line + "d\r\n",
       "", "\xC9\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The encoding passed here is what the user would name. In the Windows-1252 case it is needed,
    // since nothing in the bytes tells that code page from Windows-1251.
    const ImportedFile f = ReadWaypointFile(c.bytes, {.encoding = c.encoding});
    ASSERT_EQ(f.marks.size(), 1u);
    EXPECT_EQ(f.marks[0].name, c.name);
    EXPECT_EQ(f.marks[0].description, "d");
    EXPECT_EQ(f.marks[0].lostCharacters, c.lost);
    EXPECT_TRUE(f.warnings.empty());
  }
  // The byte is counted from 0. The header lines take 39, 8, 12 and 2 bytes and "1," takes 2 more,
  // so 63 bytes come before 0xCC, which 0xEE cannot continue.
  for (const auto& [encoding, reason] :
       {std::pair{"NO-SUCH-CODE", "the encoding \"NO-SUCH-CODE\" is not known"},
        std::pair{"UTF-8", "the file is not UTF-8 text at byte 63"}}) {
    try {
      ReadWaypointFile(WaypointFile("WGS 84", "1,\xCC\xEE" + line), {.encoding = encoding});
      ADD_FAILURE() << encoding;
    } catch (const ImportFormatError& e) {
      EXPECT_STREQ(e.what(), reason);
    }
  }
}

TEST(ImportTest, WaypointDatumsAreConvertedToWgs84) {
  // The same numbers are read under three datums, so a difference in the resulting points comes
  // from the conversion alone.
  const std::string line = "1,Pier,59.9375,30.5,,2,1,5,,65535,,0,0";
  const ImportedFile wgs = ReadWaypointFile(WaypointFile("WGS 84", line));
  const ImportedFile pulkovo = ReadWaypointFile(WaypointFile("Pulkovo 1942 (1)", line));
  // The datum's name is matched without regard to case or to blanks around it.
  const ImportedFile european = ReadWaypointFile(WaypointFile(" european 1950 ", line));
  ASSERT_EQ(pulkovo.marks.size(), 1u);
  ASSERT_EQ(european.marks.size(), 1u);
  EXPECT_EQ(Points(wgs.marks.at(0)), "30.500000000 59.937500000");
  // About 126 m and 51 m from where the numbers alone would put them.
  const struct {
    const ImportedFile& file;
    double lon, lat;
  } converted[] = {{pulkovo, 30.4977422, 59.9374191}, {european, 30.4992794, 59.9372123}};
  for (const auto& c : converted) {
    // 1e-7 of a degree is about a centimetre on the ground, far below the shifts of 51 m and 126 m
    // that are checked.
    EXPECT_NEAR(c.file.marks[0].points.at(0).lon.ToDouble(), c.lon, 1e-7);
    EXPECT_NEAR(c.file.marks[0].points.at(0).lat.ToDouble(), c.lat, 1e-7);
    EXPECT_TRUE(c.file.warnings.empty());
  }
  try {
    ReadWaypointFile(WaypointFile("Moon 1969", line));
    ADD_FAILURE();
  } catch (const ImportFormatError& e) {
    // An unknown datum refuses the whole file, since every point in it would be in the wrong
    // place.
    EXPECT_STREQ(e.what(), "its datum \"Moon 1969\" is not one that can be converted");
  }
}

TEST(ImportTest, WaypointLinesOfDecimalCommasAreWarned) {
  const ImportedFile f =
      ReadWaypointFile(WaypointFile("WGS 84",
                                    "1,Pier,59,937500,30,500000,,2,1,5,,65535,,0,0\r\n"
                                    "2,Buoy,59,9375,30,5,,2,1,5,,65535,,0,0"));
  EXPECT_TRUE(f.marks.empty());
  EXPECT_EQ(text::EnglishTexts(f.warnings),
            (std::vector<std::string>{"line 5: mark \"Pier\" has decimal commas in its coordinates "
                                      "and was not imported.",
                                      "line 6: mark \"Buoy\" has decimal commas in its coordinates "
                                      "and was not imported."}));
}

TEST(ImportTest, KmzTakesItsFirstKmlEntryAndPlainPngNames) {
  TempDir dir;
  text::WriteFileAtomically(dir / "doc.kml",
                            "<kml><Placemark><name>A</name><Point>"
                            "<coordinates>1,2</coordinates></Point></Placemark></kml>");
  // Its root is gpx, so reading it as KML would fail. It comes second in the archive and must be
  // left alone.
  text::WriteFileAtomically(dir / "second.KML", "<gpx/>");
  text::WriteFileAtomically(dir / "Icon.PNG", "png bytes");
  text::WriteFileAtomically(dir / "notes.txt", "x");
  std::filesystem::create_directories(dir / "sub");
  text::WriteFileAtomically(dir / "sub/in-folder.png", "y");
  // The order of the names is the order of the entries, and doc.kml has to come before second.KML
  // for the test to mean anything.
  auto r = RunTool("cd " + Quoted(dir.str()) +
                   " && zip -q -X k.kmz Icon.PNG doc.kml second.KML notes.txt sub/in-folder.png");
  // 127 is the shell's status for a command it cannot find. Other failures of zip are left for the
  // assertion below.
  if (r.status == 127) {
    // zip is not installed everywhere; python's zipfile is.
    r = RunTool("cd " + Quoted(dir.str()) +
                " && python3 -c \"import zipfile; z=zipfile.ZipFile('k.kmz','w'); "
                "[z.write(n) for n in ['Icon.PNG','doc.kml','second.KML','notes.txt',"
                "'sub/in-folder.png']]\"");
  }
  ASSERT_EQ(r.status, 0) << r.output;
  const ImportedFile f = ReadKmz(text::ReadWholeFile(dir / "k.kmz"));
  ASSERT_EQ(f.marks.size(), 1u);
  EXPECT_EQ(f.marks[0].name, "A");
  // The extension is matched in either case, and the name keeps its own. The PNG in the folder and
  // the text file are not taken as icons.
  ASSERT_EQ(f.icons.size(), 1u);
  EXPECT_EQ(f.icons[0].name, "Icon.PNG");
  EXPECT_EQ(f.icons[0].bytes, "png bytes");

  RunTool("cd " + Quoted(dir.str()) +
          " && python3 -c \"import zipfile; "
          "zipfile.ZipFile('none.kmz','w').write('notes.txt')\"");
  // EXPECT_THROW checks only the type, so the inner handler compares the message first and then
  // throws the same exception on.
  EXPECT_THROW(
      {
        try {
          ReadKmz(text::ReadWholeFile(dir / "none.kmz"));
        } catch (const ImportFormatError& e) {
          EXPECT_STREQ(e.what(), "the archive holds no .kml entry");
          throw;
        }
      },
      ImportFormatError);
}

// GDAL's LIBKML driver writes each layer as a document of its own behind a NetworkLink.
TEST(ImportTest, KmzLinksToDocumentsInsideTheArchiveAreFollowed) {
  const ImportedFile f =
      ReadKmz(text::ReadWholeFile(ORVENNA_EXCHANGE_FIXTURES "/libkml-layers.kmz"));
  ASSERT_EQ(f.marks.size(), 2u);
  EXPECT_EQ(f.marks[0].name, "Road");
  EXPECT_EQ(Points(f.marks[0]), "30.000000000 60.000000000; 30.500000000 60.500000000");
  EXPECT_EQ(f.marks[1].name, "Pier");
  EXPECT_EQ(f.marks[1].description, "Old pier");
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(f.warnings.empty()) << f.warnings.front();
}

// Nothing outside the archive is read, and no document twice.
TEST(ImportTest, KmzLinksOutOfTheArchiveAreNotFollowedAndCounted) {
  TempDir dir;
  auto link = [](const std::string& href) {
    return "<NetworkLink><Link><href>" + href + "</href></Link></NetworkLink>";
  };
  const std::string point =
      "<Placemark><name>P</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
  std::filesystem::create_directories(dir / "in/layers");
  // It holds a mark of its own, so following a link to it would show as a second mark.
  text::WriteFileAtomically(dir / "outside.kml", "<kml>" + point + "</kml>");
  // The links name, in order, an entry of the archive, a web address, a file outside by relative
  // and by absolute path, an entry that does not exist, and the first entry again from inside a
  // folder.
  text::WriteFileAtomically(dir / "in/doc.kml",
                            "<kml><Document>" + link("layers/a.kml") +
                                link("http://example.org/far.kml") + link("../outside.kml") +
                                link(dir / "outside.kml") + link("missing.kml") + "<Folder>" +
                                link("layers/a.kml") + "</Folder></Document></kml>");
  // Its links lead back to the document that links to it and to itself. The path ../doc.kml is
  // taken from the folder layers, not from the top of the archive.
  text::WriteFileAtomically(dir / "in/layers/a.kml",
                            "<kml>" + point + link("../doc.kml") + link("a.kml") + "</kml>");
  const auto r = RunTool("cd " + Quoted(dir / "in") +
                         " && python3 -c \"import zipfile; z=zipfile.ZipFile('../k.kmz','w'); "
                         "[z.write(n) for n in ['doc.kml','layers/a.kml']]\"");
  ASSERT_EQ(r.status, 0) << r.output;
  const ImportedFile f = ReadKmz(text::ReadWholeFile(dir / "k.kmz"));
  EXPECT_EQ(f.marks.size(), 1u);
  // The four are the web address, the two paths to outside.kml and the missing entry. Links to
  // documents already read, from the folder and from a.kml, are dropped without being counted.
  EXPECT_EQ(text::EnglishTexts(f.warnings),
            (std::vector<std::string>{"4 NetworkLinks to other documents were not followed."}));
  // Read by itself the same document has no archive around it, so both of its links count as not
  // followed.
  const ImportedFile plain = ReadKml(text::ReadWholeFile(dir / "in/layers/a.kml"));
  EXPECT_EQ(plain.marks.size(), 1u);
  EXPECT_EQ(text::EnglishTexts(plain.warnings),
            (std::vector<std::string>{"2 NetworkLinks to other documents were not followed."}));
}

// The GPX that Viking and QMapShack write from the same file (see fixtures/gui-tools.sh):
// Viking's names as character references, both with their own extensions everywhere.
TEST(ImportTest, GpxOfDesktopMapToolsImportsWhole) {
  for (const char* name : {"viking-places.gpx", "qmapshack-places.gpx"}) {
    SCOPED_TRACE(name);
    const ImportedFile f =
        ReadGpx(text::ReadWholeFile(std::string(ORVENNA_EXCHANGE_FIXTURES "/") + name));
    std::vector<std::string> marks;
    for (const ImportedMark& m : f.marks)
      marks.push_back(m.name + "|" + m.description + "|" + m.iconName + ": " + Points(m));
    // Strings compare as unsigned bytes, so the Cyrillic names come after the Latin ones, and
    // "Walk (2)" comes before "Walk|" because a blank is less than a bar.
    std::sort(marks.begin(), marks.end());  // the two write routes and tracks in other orders
    // Windows-1251 "Дворцовая площадь", "Крепость"
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "Route A||: 30.300000000 59.900000000; 30.350000000 59.910000000",
                         "Walk (2)||: 30.320000000 59.920000000; 30.330000000 59.930000000",
                         "Walk||: 30.300000000 59.900000000; 30.310000000 59.910000000",
                         "\xc4\xe2\xee\xf0\xf6\xee\xe2\xe0\xff \xef\xeb\xee\xf9\xe0\xe4\xfc|"
                         "Square & column|Flag: 30.314100000 59.938600000",
                         "\xca\xf0\xe5\xef\xee\xf1\xf2\xfc||: 30.316700000 59.950000000"}));
    EXPECT_TRUE(f.warnings.empty()) << f.warnings.front();
  }
}

// GPSBabel writes a track of timed points as a gx:Track.
TEST(ImportTest, TracksAreLines) {
  const ImportedFile babel =
      ReadKml(text::ReadWholeFile(ORVENNA_EXCHANGE_FIXTURES "/gpsbabel-track.kml"));
  ASSERT_EQ(babel.marks.size(), 1u);
  EXPECT_EQ(babel.marks[0].name, "Walk");
  EXPECT_EQ(Points(babel.marks[0]),
            "30.300000000 59.900000000; 30.310000000 59.910000000; "
            "30.320000000 59.920000000; 30.330000000 59.930000000");
  EXPECT_TRUE(babel.warnings.empty()) << babel.warnings.front();

  // Parts of a gx:coord are separated by blanks, and the altitude may be missing. Of the four
  // tracks the first is good, the second has a letter for a latitude, the third has four parts in
  // one coordinate and the last is empty.
  const ImportedFile multi = ReadKml(R"(<kml xmlns="http://www.opengis.net/kml/2.2"
     xmlns:gx="http://www.google.com/kml/ext/2.2"><Placemark><name>Days</name><gx:MultiTrack>
  <gx:Track><when>2026-01-01T00:00:00Z</when><gx:coord>1 2 3</gx:coord><gx:coord> 4 5 </gx:coord>
  </gx:Track><gx:Track><gx:coord>6 7 8</gx:coord><gx:coord>9 x 1</gx:coord></gx:Track>
  <gx:Track><gx:coord>1 2 3 4</gx:coord></gx:Track><gx:Track/></gx:MultiTrack></Placemark></kml>)");
  ASSERT_EQ(multi.marks.size(), 1u);
  // Each track stands alone: a fault in one drops that track with its warning and leaves the
  // others, so a good first track survives the three bad ones.
  EXPECT_EQ(Points(multi.marks[0]), "1.000000000 2.000000000; 4.000000000 5.000000000");
  EXPECT_EQ(text::EnglishTexts(multi.warnings),
            (std::vector<std::string>{
                "mark \"Days\" has coordinates that cannot be read and was not imported.",
                "mark \"Days\" has coordinates that cannot be read and was not imported.",
                "mark \"Days\" has no points and was not imported."}));
}

// Holes, data and overlays that no mark can hold are counted, one warning for each kind.
TEST(ImportTest, WhatNoMarkHoldsIsCountedByKind) {
  const ImportedFile libkml =
      ReadKml(text::ReadWholeFile(ORVENNA_EXCHANGE_FIXTURES "/libkml-holes.kml"));
  ASSERT_EQ(libkml.marks.size(), 2u);
  EXPECT_EQ(text::EnglishTexts(libkml.warnings),
            (std::vector<std::string>{"1 polygon hole was not imported.",
                                      "the ExtendedData of 2 placemarks was not imported."}));

  const std::string hole =
      "<innerBoundaryIs><LinearRing><coordinates>0,0 1,1 0,1 0,0</coordinates></LinearRing>"
      "</innerBoundaryIs>";
  // An empty ExtendedData still counts. Each placemark has one of these and two holes, and the
  // document repeats the placemark, which gives 2 and 4.
  const std::string polygon =
      "<Placemark><ExtendedData/><Polygon><outerBoundaryIs><LinearRing>"
      "<coordinates>0,0 3,0 3,3 0,0</coordinates></LinearRing>"
      "</outerBoundaryIs>" +
      hole + hole + "</Polygon></Placemark>";
  const std::string overlay = "<GroundOverlay><Icon><href>map.png</href></Icon></GroundOverlay>";
  // One overlay lies directly in the document and two in the folder, so the 3 shows that counting
  // goes through all depths. The link uses Url in place of Link and is counted all the same.
  const ImportedFile f =
      ReadKml("<kml><Document>" + polygon + polygon + overlay + "<Folder>" + overlay + overlay +
              "<NetworkLink><Url><href>x.kml</href></Url></NetworkLink>"
              "</Folder></Document></kml>");
  EXPECT_EQ(f.marks.size(), 2u);
  // The order goes by kind and not by place in the file: ExtendedData comes before the polygon in
  // the placemark, yet the holes are reported first.
  EXPECT_EQ(text::EnglishTexts(f.warnings),
            (std::vector<std::string>{"4 polygon holes were not imported.",
                                      "the ExtendedData of 2 placemarks was not imported.",
                                      "3 GroundOverlays were not imported.",
                                      "1 NetworkLink to another document was not followed."}));
}

// The archive with the stored size of each entry of that name replaced by size, in the entry's
// local header and in the directory.
std::string WithStoredSize(std::string zip, std::string_view name, uint32_t size) {
  // Zip numbers are little-endian. The casts matter because char may be signed, and a byte above
  // 0x7F would otherwise fill the upper bits with ones.
  auto u16 = [&](size_t at) { return uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8; };
  const struct {
    std::string_view signature;
    // Offsets from the signature, as the zip format lays them out. The first row is the local
    // header and the second the directory entry, and the size is that of the content once
    // inflated.
    size_t nameLength, name, storedSize;
  } headers[] = {{"PK\3\4", 26, 30, 22}, {"PK\1\2", 28, 46, 24}};
  for (const auto& h : headers) {
    // The search goes on four bytes after each signature, so the same one is not found again.
    for (size_t at = zip.find(h.signature); at != std::string::npos;
         at = zip.find(h.signature, at + 4)) {
      // A signature may also turn up for another entry, so only a header carrying the wanted name
      // is changed.
      if (std::string_view(zip).substr(at + h.name, u16(at + h.nameLength)) != name) continue;
      // The lowest byte goes first: (1 << 30) - 16 is 0x3FFFFFF0 and is written as F0 FF FF 3F.
      // Changing both headers keeps them in agreement with each other.
      for (int i = 0; i < 4; ++i) zip[at + h.storedSize + i] = char(size >> (8 * i));
    }
  }
  return zip;
}

TEST(ImportTest, KmzEntriesTakeTheMemoryOfWhatTheyHoldNotOfWhatTheyClaim) {
  TempDir dir;
  std::filesystem::create_directories(dir / "icons");
  text::WriteFileAtomically(dir / "icons/a.png", "png bytes");
  WriteKmzArchive(dir / "k.kmz", {"a.png"}, dir / "icons/",
                  {"<kml><Placemark><name>A</name><Point>"
                   "<coordinates>1,2</coordinates></Point></Placemark></kml>"},
                  "doc.kml");
  const std::string kmz = text::ReadWholeFile(dir / "k.kmz");
  // The archive must be readable before it is changed, or the refusals below would prove nothing
  // about the sizes.
  ASSERT_EQ(ReadKmz(kmz).marks.size(), 1u);
  // Just within the entry limits: a document of almost 1 GiB, an icon of almost 16 MiB.
  const std::string claims =
      WithStoredSize(WithStoredSize(kmz, "doc.kml", (1u << 30) - 16), "a.png", (16u << 20) - 16);
  // The limit of 512 MiB is half of what doc.kml claims to hold. A reader that reserved the
  // claimed size at once would run into it before it could give its reason.
  const std::string result = testsupport::RunBounded(
      [&] {
        // The exception is caught inside the bounded run, and its message becomes the returned
        // text, which is compared outside.
        try {
          ReadKmz(claims);
        } catch (const ImportFormatError& e) {
          return std::string(e.what());
        }
        return std::string("read");
      },
      {.memoryBytes = size_t{512} << 20});
  EXPECT_EQ(result, "the archive's entry \"doc.kml\" cannot be read");
  // A stored size below what the entry holds fails the same way.
  EXPECT_THROW(ReadKmz(WithStoredSize(kmz, "doc.kml", 8)), ImportFormatError);
}

// Archives whose directories lie, made by the script that makes the fuzz target's seeds: each
// is refused with its reason, within little memory, whatever its entries claim to hold.
TEST(ImportTest, KmzArchivesWhoseDirectoriesLieAreRefusedWithTheirReason) {
  TempDir dir;
  const auto made = RunTool("python3 " ORVENNA_FUZZ_DIR "/make_kmz_seeds.py " + Quoted(dir.str()));
  ASSERT_EQ(made.status, 0) << made.output;
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"zeros-bomb.kmz", "the archive's entries \"z000.png\" and \"z001.png\" overlap"},
      {"understated-size.kmz", "the archive's entry \"doc.kml\" cannot be read"},
      {"overstated-icon.kmz", "the archive's entry \"z000.png\" cannot be read"},
      {"over-the-cap.kmz", "the archive's entries inflate to more than 1 GiB"},
      {"fake-crc.kmz", "the archive's entry \"doc.kml\" cannot be read"},
  };
  for (const auto& c : cases) {
    const std::string bytes = text::ReadWholeFile(dir / c.file);
    // 256 MiB is a quarter of the 1 GiB cap on inflated entries, so even the archive over that cap
    // has to be refused without holding its content in memory.
    EXPECT_EQ(testsupport::RunBounded(
                  [&] {
                    try {
                      const ImportedFile f = ReadKmz(bytes);
                      // An archive that is accepted gives its counts instead of a reason, so a
                      // failing comparison shows what was read.
                      return std::to_string(f.marks.size()) + " marks, " +
                             std::to_string(f.icons.size()) + " icons";
                    } catch (const ImportFormatError& e) {
                      return std::string(e.what());
                    }
                  },
                  {.memoryBytes = size_t{256} << 20}),
              c.reason)
        << c.file;
  }
}

// Everything a reader gives for a file, or why it refused it, as one text.
std::string Outcome(FormatId format, const std::string& bytes) {
  ImportedFile f;
  try {
    f = ReadImportFile(format, bytes);
  } catch (const ImportFormatError& e) {
    // A refusal is an outcome too, so files that must fail go into the same table as those that
    // import.
    return std::string("refused: ") + e.what();
  }
  std::string out;
  // All bytes of a coordinate are written, high half first, so 0x3F gives "3f". Differences far
  // below nine decimals change the text as well.
  auto hex = [&](const text::Extended80& x) {
    for (uint8_t b : x.bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  };
  // An absent colour is a dash, which no number can equal: -1 is printed with its digit.
  auto number = [&](std::optional<int32_t> v) { out += v ? std::to_string(*v) : "-"; };
  for (const ImportedMark& m : f.marks) {
    out += "mark " + m.name + "|" + m.description + "|" + m.iconName + "|" + m.iconHref + "|";
    number(m.color1);
    out += "|";
    number(m.color2);
    out += "|" + std::to_string(m.packedIcon) + (m.lostCharacters ? "|lost|" : "|");
    for (const auto& p : m.points) hex(p.lon), out += ",", hex(p.lat), out += " ";
    out += "\n";
  }
  for (const text::Message& w : f.warnings) out += "warning " + w.English() + "\n";
  // An icon counts by its name and length; its bytes are not part of the text.
  for (const PackedIcon& i : f.icons)
    out += "icon " + i.name + " " + std::to_string(i.bytes.size()) + "\n";
  return out;
}

// 64-bit FNV-1a, short enough for a table.
std::string Digest(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  // The XOR comes before the multiplication, as the 1a variant asks. The cast keeps bytes above
  // 0x7F from being sign-extended, and the unsigned product wraps modulo 2^64 by the rules of the
  // language.
  for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  // Sixteen hexadecimal digits and the closing zero. The format pads on the left, so a digest may
  // begin with 0, as that of others.gpx does.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// The readers give what they gave when they read a whole document at once, made into a tree
// first: each digest below was taken from that reader. The documents written here hold what
// a stream finds hardest: styles after the placemarks that use them, styles inside
// placemarks, ids given twice, placemarks inside placemarks, and faults after a wrong root.
TEST(ImportTest, TheStreamGivesWhatTheWholeDocumentGave) {
  const std::string kPoint = "<Point><coordinates>30.5,59.9</coordinates></Point>";
  const std::string kLine = "<LineString><coordinates>1,2 3,4</coordinates></LineString>";
  // A reaches its style through a map that comes later, and the map's highlight pair names a style
  // that is not there. C names a missing style, E names one declared inside the placemark before
  // it, and plain is declared twice with different icons.
  const std::string stylesLate =
      "<kml><Document><Placemark><name>A</name><styleUrl>#map</styleUrl>" + kPoint +
      "</Placemark><Placemark><name>B</name><styleUrl>#plain</styleUrl>" + kLine +
      "</Placemark><Placemark><name>C</name><styleUrl>#never</styleUrl>" + kPoint +
      "</Placemark><Placemark><name>D</name>" + kPoint +
      "<Style id='inner'><IconStyle><Icon><href>inner.png</href></Icon></IconStyle></Style>"
      "</Placemark><Folder><Placemark><name>E</name><styleUrl>#inner</styleUrl>" +
      kPoint + "<Placemark><name>nested</name>" + kPoint +
      "</Placemark></Placemark></Folder>"
      "<StyleMap id='map'><Pair><key>highlight</key><styleUrl>#hot</styleUrl></Pair>"
      "<Pair><key>normal</key><styleUrl>#plain</styleUrl></Pair></StyleMap>"
      "<Style id='plain'><IconStyle><Icon><href>files/plain.png</href></Icon></IconStyle>"
      "<LineStyle><color>ff0000ff</color></LineStyle></Style>"
      "<Style id='plain'><IconStyle><Icon><href>second.png</href></Icon></IconStyle></Style>"
      "</Document></kml>";
  // Every KML element carries a prefix, so names must be matched by namespace and local part. It
  // also brings together a track, an empty hole, ExtendedData, a link and an overlay.
  const std::string namespaced =
      "<k:kml xmlns:k='http://www.opengis.net/kml/2.2' "
      "xmlns:gx='http://www.google.com/kml/ext/2.2'>"
      "<k:Document><k:Style id='s'><k:PolyStyle><k:color>7f00ff00</k:color></k:PolyStyle>"
      "</k:Style><k:Placemark><k:name>T</k:name><k:styleUrl>#s</k:styleUrl><gx:Track>"
      "<gx:coord>1 2 3</gx:coord><gx:coord>4 5 6</gx:coord></gx:Track></k:Placemark>"
      "<k:Placemark><k:name>P</k:name><k:styleUrl>#s</k:styleUrl><k:Polygon><k:outerBoundaryIs>"
      "<k:LinearRing><k:coordinates>1,1 2,1 2,2</k:coordinates></k:LinearRing>"
      "</k:outerBoundaryIs><k:innerBoundaryIs/></k:Polygon><k:ExtendedData/></k:Placemark>"
      "<k:NetworkLink><k:Link><k:href>x.kml</k:href></k:Link></k:NetworkLink><k:GroundOverlay/>"
      "</k:Document></k:kml>";
  // Waypoints also stand inside metadata and inside another waypoint's extensions, where they are
  // not children of the root, and the route has one point that cannot be read.
  const std::string gpx =
      "<gpx><trk><name>T</name><trkseg><trkpt lat='1' lon='2'/></trkseg><trkseg>"
      "<trkpt lat='3' lon='4'/></trkseg></trk><metadata><wpt lat='5' lon='6'/></metadata>"
      "<wpt lat=' 7 ' lon='8'><name>W</name><cmt>c</cmt><extensions><wpt lat='1' lon='1'/>"
      "</extensions></wpt><rte><name>R</name><rtept lat='1' lon='1'/><rtept lat='x' lon='1'/>"
      "</rte></gpx>";
  struct Case {
    std::string name;
    FormatId format;
    std::string bytes;
    std::string digest;
  };
  std::vector<Case> cases = {
      {"styles late", FormatId::Kml, stylesLate, "5526478a229cc6c6"},
      {"namespaced", FormatId::Kml, namespaced, "ef56c39c8955a97d"},
      {"gpx", FormatId::Gpx, gpx, "2b846295e9cd73b8"},
      {"wrong root, malformed", FormatId::Kml, "<gpx><a></gpx>", "0e86f3980b74ed3a"},
      {"wrong root", FormatId::Gpx, "<kml><Placemark/></kml>", "799a5cecfb437c6c"},
      {"no root", FormatId::Gpx, "<?xml version='1.0'?><!-- only -->", "f8bfcbd8d6762efd"},
      {"cut short", FormatId::Kml, "<kml><Placemark><name>A</name>" + kPoint, "524638b5c0629f75"},
  };
  // Files from the fixtures and from the fuzzing corpus, each with its digest. Changing the bytes
  // of one of them calls for a new digest here.
  const std::pair<const char*, const char*> files[] = {
      {ORVENNA_EXCHANGE_FIXTURES "/gpsbabel-track.kml", "a153240e3f8212f8"},
      {ORVENNA_EXCHANGE_FIXTURES "/libkml-holes.kml", "50e12640a29108ba"},
      {ORVENNA_EXCHANGE_FIXTURES "/libkml-layers.kmz", "f18aa42ff4bf07f2"},
      {ORVENNA_EXCHANGE_FIXTURES "/track.gpx", "fd81687c2a0c0dd2"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/category1.kml", "c6583f8d06f561ab"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/category4.kml", "c36570500de824a1"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/category5.kml", "e522a3f0690b8e85"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/category8.kml", "f344bd3637f08fd0"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/declared-encoding.kml", "41a8220b6623353a"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kml/styles.kml", "a71f8a058379c5e3"},
      {ORVENNA_FUZZ_DIR "/corpus/import_gpx/category1.gpx", "56c82403a9f40653"},
      {ORVENNA_FUZZ_DIR "/corpus/import_gpx/category4.gpx", "aa54df968b67869c"},
      {ORVENNA_FUZZ_DIR "/corpus/import_gpx/category5.gpx", "adaf20cf7266e33b"},
      {ORVENNA_FUZZ_DIR "/corpus/import_gpx/category8.gpx", "0df4bdc300c7c758"},
      {ORVENNA_FUZZ_DIR "/corpus/import_gpx/others.gpx", "03a8fae82479ad71"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kmz/category1.kmz", "44a6fcb8c65252b8"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kmz/category4.kmz", "9a1fecd73bafa144"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kmz/category5.kmz", "f6f8e7d59bfc9af0"},
      {ORVENNA_FUZZ_DIR "/corpus/import_kmz/category8.kmz", "af4beb8fe1f7f583"},
  };
  for (const auto& [path, digest] : files) {
    const std::string name = path;
    // The format comes from the extension and is dereferenced without a check, so a path added to
    // the table must end in one the registry knows.
    cases.push_back({name.substr(name.find_last_of('/') + 1), FormatOfPath(name)->id,
                     text::ReadWholeFile(name), digest});
  }
  for (const Case& c : cases) {
    const std::string outcome = Outcome(c.format, c.bytes);
    // A digest cannot tell what changed, so the whole outcome is printed with it. Rewording a
    // warning or changing the layout in Outcome also changes the digests of the cases that contain
    // it.
    EXPECT_EQ(Digest(outcome), c.digest) << c.name << "\n" << outcome;
  }
}

TEST(ImportTest, ADeclaredEncodingThatFailsIsAReasonAndNothingOnTheTerminal) {
  for (const char* encoding : {"EUC-JP", "UTF-32BE", "UTF-16"}) {
    SCOPED_TRACE(encoding);
    // Apart from the name, the bytes are plain ASCII with one byte for each character, which fits
    // neither of the two wide encodings. The two letters of the name are UTF-8 and are not valid
    // EUC-JP.
    const std::string kml = std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                            "\"?><kml><Placemark><name>\xd0\x9a\xd0\xb0</name><Point>"
                            "<coordinates>1,2</coordinates></Point></Placemark></kml>";
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(ReadKml(kml), ImportFormatError);
    EXPECT_THROW(ReadGpx(kml), ImportFormatError);
    // Fetching the text also ends the capture. Googletest allows one at a time, so each round must
    // end its own before the next begins.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(ImportTest, FormatsByNameAndExtension) {
  // An unknown extension gives a null pointer. Turning it into an empty optional lets the
  // comparisons below fail with a message instead of reading through null.
  auto idOfPath = [](std::string_view path) -> std::optional<FormatId> {
    const Format* format = FormatOfPath(path);
    return format ? std::optional(format->id) : std::nullopt;
  };
  EXPECT_EQ(idOfPath("/a.b/x.GpX"), FormatId::Gpx);
  EXPECT_EQ(idOfPath("x.kmz"), FormatId::Kmz);
  EXPECT_EQ(idOfPath("x.Wpt"), FormatId::Wpt);
  EXPECT_EQ(idOfPath("x.kml"), FormatId::Kml);
  // Only the last part of the path counts; a dot in a folder's name gives no extension.
  EXPECT_EQ(idOfPath("/a.kml/x"), std::nullopt);
  EXPECT_EQ(idOfPath("x.xml"), std::nullopt);
  EXPECT_EQ(idOfPath("x.\xcb\xcc\xcb"), std::nullopt);  // no letter of the code page folds to ASCII
  ASSERT_NE(FindFormat("gpx"), nullptr);
  EXPECT_EQ(FindFormat("gpx")->id, FormatId::Gpx);
  // Names are matched exactly, unlike extensions, for which case does not matter.
  EXPECT_EQ(FindFormat("GPX"), nullptr);
}

TEST(ImportTest, DialogTextsNameEveryFormatOnce) {
  // The filter is made of pairs, a caption and its patterns, all separated by bars. The extensions
  // are sorted by letter here, not in the order of the registry.
  EXPECT_EQ(ImportFilter(),
            "Mark Files|*.csv;*.geojson;*.gpkg;*.gpx;*.json;*.kml;*.kmz;*.wpt;*.zip|"
            "All Files (*.* )|*.*");
  EXPECT_EQ(NoImportFormatMessage().English(),
            "its extension is none of .csv, .geojson, .gpkg, .gpx, .json, .kml, .kmz, .wpt and "
            ".zip");
  std::vector<std::string_view> names;
  for (const Format* format : Formats()) {
    // The addresses are compared, so looking a format up by its id must give the registry's own
    // object and not an equal copy.
    EXPECT_EQ(&FormatOf(format->id), format);
    names.push_back(format->name);
  }
  // The order is fixed as well as the set. There are eight formats against nine extensions above,
  // so the two lists cannot be matched one to one.
  EXPECT_EQ(names, (std::vector<std::string_view>{"kml", "wpt", "kmz", "gpx", "geojson", "gpkg",
                                                  "csv", "shp"}));
}

}  // namespace
}  // namespace orvenna::exchange
