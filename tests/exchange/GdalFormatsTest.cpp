// The GIS formats through the real GDAL, and files that ogr2ogr wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;

// Sends marks through GeoJSON, GeoPackage, CSV and shapefile and compares what comes back as text.
// Described turns a mark, whether built here or imported, into one line with its coordinates at
// nine decimals, so that lists can be sorted and compared as strings. WriteFile makes the files
// for the round trips; other tests read files made by ogr2ogr, with the GPX import as the
// reference, or short texts written in place, and check marks, warnings and refusals. The tests
// run ogrinfo, ogr2ogr and python3 through RunTool, so these have to be installed.
std::string Fixed9(const text::Extended80& x) {
  std::string s;
  text::AppendFixed9(s, x);
  return s;
}

std::string Points(const marks::TArrayExtended& points) {
  std::string s;
  for (const auto& p : points) {
    if (!s.empty()) s += "; ";
    s += Fixed9(p.lon) + " " + Fixed9(p.lat);
  }
  return s;
}

// Null gets a word of its own, so that a null that came back as 0 shows up as a difference.
std::string Shown(const std::optional<int32_t>& v) { return v ? std::to_string(*v) : "null"; }

// A mark as every field of it reads, points to nine decimals.
std::string Described(const ImportedMark& m) {
  // WhatAMarkCannotHoldIsDroppedWithCountedWarnings spells out lines in this field order, so a
  // change here has to be made there too.
  return m.name + "|" + m.description + "|" + m.iconName + "|" + Shown(m.scale1) + "|" +
         Shown(m.scale2) + "|" + (m.visible ? (*m.visible ? "True" : "False") : "null") + "|" +
         Shown(m.color1) + "|" + Shown(m.color2) + "|" + Points(m.points);
}

// Goes through ImportedMark so that both kinds of mark share one formatter. A field whose null
// flag is set becomes an empty optional, and whatever value lies beside the flag is ignored.
std::string Described(const marks::MarkValues& m) {
  ImportedMark i;
  i.name = m.name;
  i.description = m.description;
  i.iconName = m.iconName;
  if (!m.scale1Null) i.scale1 = m.scale1;
  if (!m.scale2Null) i.scale2 = m.scale2;
  if (!m.visibleNull) i.visible = m.visible;
  if (!m.color1Null) i.color1 = m.color1;
  if (!m.color2Null) i.color2 = m.color2;
  i.points = m.points;
  return Described(i);
}

// Takes its list by value, so the caller's own order survives for a later comparison in order.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The first difference of two lists of marks, shortly: a line of ten thousand points is long.
std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& want) {
  // Unequal lengths end the comparison here; the loop below can then index both lists with the
  // same i.
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " marks, not " + std::to_string(want.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      size_t at = 0;
      while (at < got[i].size() && at < want[i].size() && got[i][at] == want[i][at]) ++at;
      // The excerpt starts 40 characters before the difference: at 100 it shows characters 60 to
      // 179. The test for less than 40 keeps the unsigned subtraction from wrapping around.
      const size_t from = at < 40 ? 0 : at - 40;
      return "mark " + std::to_string(i) + " differs at " + std::to_string(at) + ": got \"" +
             got[i].substr(from, 120) + "\" want \"" + want[i].substr(from, 120) + "\"";
    }
  }
  // An empty result means that the lists are equal, which is what the callers expect.
  return "";
}

// The layer name is set before Begin, and Finish completes the file: a writer destroyed before
// Finish leaves the target untouched, as AFailedExportLeavesTheFileAsItWas checks.
void WriteFile(FormatId format, const std::string& path,
               const std::vector<marks::MarkValues>& marks, const std::string& layerName) {
  std::unique_ptr<MarkWriter> writer = FormatOf(format).newWriter(IconDirs(""));
  writer->SetLayerName(layerName);
  writer->Begin(path);
  for (const marks::MarkValues& mark : marks) writer->Append(mark);
  writer->Finish();
}

// What ogrinfo calls the file: a zip archive is opened inside.
std::string OgrName(FormatId format, const std::string& path) {
  // The /vsizip/ prefix is GDAL's way to address the contents of an archive; the other formats are
  // single files that it opens directly.
  return format == FormatId::Shapefile ? "/vsizip/" + path : path;
}

constexpr FormatId kGdalFormats[] = {FormatId::GeoJson, FormatId::GeoPackage, FormatId::Csv,
                                     FormatId::Shapefile};

// Marks with every field in use: Windows-1251 texts with quotes and line breaks, scales and the
// flag set and null, colours null, plain, with alpha and negative, and coordinates of more
// digits than the nine that go across.
std::vector<marks::MarkValues> EveryField(FormatId format) {
  // The coordinates have twelve decimals, more than Described compares, so the digits after the
  // ninth may be lost on the way.
  marks::MarkValues point =
      Mark("\xcf\xe8\xf0\xf1 \"quoted\", 'too'", {Pt(30.123456789123, 59.987654321987)},
           "two\r\nlines\nand\ttab; \xeb\xe8\xed\xe8\xff", "flag.png");
  point.color1Null = point.color2Null = true;
  // A zero that is not null: it has to come back as 0, not as null.
  point.scale1 = 0;
  point.scale1Null = false;
  point.scale2 = 18;
  point.scale2Null = false;
  point.visible = true;
  point.visibleNull = false;
  // The middle point differs from zero in the ninth decimal alone, once with a minus sign, and the
  // outer points lie near the limits of the ranges. The colour -1 has all 32 bits set, alpha
  // included.
  marks::MarkValues line =
      Mark("Road", {Pt(-179.5, -89.25), Pt(0.000000001, -0.000000004), Pt(179.999999999, 89.5)}, "",
           "", 0x00A01FD4, -1);
  line.visible = false;
  line.visibleNull = false;
  // Each format's rule for the ring's direction: counterclockwise for GeoJSON, clockwise for
  // a shapefile; the others keep any.
  marks::TArrayExtended ring = {Pt(10, 10), Pt(11, 10), Pt(11, 11), Pt(10, 10)};
  // The ring as listed runs counterclockwise. Described compares points in order, so a ring that
  // was turned around on the way would fail. Reversing it keeps it closed, since its first and
  // last points are equal.
  if (format == FormatId::Shapefile) std::reverse(ring.begin(), ring.end());
  marks::MarkValues polygon =
      Mark("\xce\xe7\xe5\xf0\xee", ring, "lake", "", 0x7F0000FF, 0x01020304);
  polygon.scale1 = -5;
  polygon.scale1Null = false;
  marks::MarkValues longLine = Mark("Long", {}, "", "", 255, 0);
  // Ten thousand points from longitude 0 to 0.9999, a long geometry that has to come through
  // without losing a point.
  for (int i = 0; i < 10000; ++i) longLine.points.push_back(Pt(i * 0.0001, 45 + i * 0.00001));
  // The colour value passed above is 0, but with the flag set it has to read back as null.
  longLine.color2Null = true;
  return {point, line, polygon, longLine};
}

TEST(GdalFormatsTest, EveryFieldGoesThereAndBackToNineDecimalsAndOgrinfoReadsTheFile) {
  for (FormatId format : kGdalFormats) {
    const Format& info = FormatOf(format);
    SCOPED_TRACE(info.name);
    TempDir dir;
    const std::string path = dir / ("marks" + info.Extension());
    const std::vector<marks::MarkValues> marks = EveryField(format);
    WriteFile(format, path, marks, "\xd5\xf0\xe0\xec\xfb");  // "Храмы"
    // The folder holds the finished file and nothing else, so no temporary or side file may
    // remain.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"marks" + info.Extension()});

    // The options ask for read-only access, all layers and a summary without the features. The
    // output is searched for "ERROR" as well, since the exit status alone may not show a problem.
    const auto ogrinfo = RunTool("ogrinfo -ro -al -so " + Quoted(OgrName(format, path)));
    EXPECT_EQ(ogrinfo.status, 0) << ogrinfo.output;
    EXPECT_EQ(ogrinfo.output.find("ERROR"), std::string::npos) << ogrinfo.output;
    // These two formats spread the marks over layers by kind of geometry. The layer name goes in
    // as Windows-1251 and is expected in UTF-8 with the kind added to it.
    if (format == FormatId::GeoPackage || format == FormatId::Shapefile) {
      for (const char* layer : {"Храмы points", "Храмы lines", "Храмы polygons"}) {
        EXPECT_NE(ogrinfo.output.find(std::string("Layer name: ") + layer), std::string::npos)
            << ogrinfo.output;
      }
    }

    // An empty warning list matters as much as equal marks: it shows that the reader did not
    // report any field or geometry as dropped.
    const ImportedFile back = info.read(text::ReadWholeFile(path), {});
    EXPECT_EQ(text::EnglishTexts(back.warnings), std::vector<std::string>{});
    std::vector<std::string> want, got;
    for (marks::MarkValues m : marks) {
      // GDAL reads a line break within a CSV field as a line feed, as XML readers do.
      if (format == FormatId::Csv) {
        // Each pass removes the CR of the first CR LF left, so "two\r\nlines\nand" becomes
        // "two\nlines\nand", and the loop ends when no pair remains.
        for (size_t at; (at = m.description.find("\r\n")) != std::string::npos;) {
          m.description.erase(at, 1);
        }
      }
      want.push_back(Described(m));
    }
    for (const auto& m : back.marks) got.push_back(Described(m));
    // Sorted, because a file with a layer for each kind of geometry returns the marks grouped by
    // layer rather than in the order written.
    EXPECT_EQ(FirstDifference(Sorted(got), Sorted(want)), "");
    // A file of one layer keeps the marks' order.
    if (format == FormatId::GeoJson || format == FormatId::Csv) {
      EXPECT_EQ(FirstDifference(got, want), "");
    }

    // Exported again, the marks come back the same once more.
    std::vector<marks::MarkValues> again;
    // The reverse of Described's conversion: an empty optional sets the null flag, and value_or
    // merely fills the field beside it.
    for (const ImportedMark& m : back.marks) {
      marks::MarkValues v;
      v.name = m.name;
      v.description = m.description;
      v.iconName = m.iconName;
      v.scale1Null = !m.scale1;
      v.scale1 = m.scale1.value_or(0);
      v.scale2Null = !m.scale2;
      v.scale2 = m.scale2.value_or(0);
      v.visibleNull = !m.visible;
      v.visible = m.visible.value_or(false);
      v.color1Null = !m.color1;
      v.color1 = m.color1.value_or(0);
      v.color2Null = !m.color2;
      v.color2 = m.color2.value_or(0);
      v.points = m.points;
      again.push_back(v);
    }
    // Writes over the first file, so replacing an existing export is covered too. The same
    // expected list still serves for CSV, whose line breaks are plain line feeds by now.
    WriteFile(format, path, again, "x");
    std::vector<std::string> twice;
    for (const auto& m : info.read(text::ReadWholeFile(path), {}).marks)
      twice.push_back(Described(m));
    EXPECT_EQ(FirstDifference(Sorted(twice), Sorted(want)), "");
  }
}

TEST(GdalFormatsTest, GeoJsonIsRfc7946AndCsvHasAHeaderAndWkt) {
  TempDir dir;
  const std::vector<marks::MarkValues> marks = {
      Mark("A", {Pt(30.5, 59.25)}, "", "a.png", 255, 0x00FFFFFF),
      Mark("L", {Pt(1, 2), Pt(3, 4)}, "", "", 0x0000FF00, 0x12345678)};
  WriteFile(FormatId::GeoJson, dir / "m.geojson", marks, "Cat");
  const std::string json = text::ReadWholeFile(dir / "m.geojson");
  EXPECT_NE(json.find("\"name\": \"Cat\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"coordinates\": [ 30.5, 59.25 ]"), std::string::npos) << json;
  // Red is the lowest byte of a colour: 255 gives #FF0000 and 0x0000FF00 gives #00FF00. In
  // 0x12345678 the bytes from the lowest up are 78, 56, 34 and 12, and the highest, not zero here,
  // is added as a fourth pair.
  EXPECT_NE(json.find("\"color1\": \"#FF0000\", \"color2\": \"#FFFFFF\""), std::string::npos);
  EXPECT_NE(json.find("\"color1\": \"#00FF00\", \"color2\": \"#78563412\""), std::string::npos);
  EXPECT_EQ(json.find("crs"), std::string::npos) << "RFC 7946 has no crs member";

  WriteFile(FormatId::Csv, dir / "m.csv", marks, "Cat");
  const std::string csv = text::ReadWholeFile(dir / "m.csv");
  // Readers find fields by these names, so the header is compared whole, order included.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "WKT,name,description,icon,scale1,scale2,visible,color1,color2");
  // The leading line break ties the match to the start of a row. The empty field after the name is
  // the missing description, and the quotes keep the comma inside the line string from splitting
  // the field.
  EXPECT_NE(csv.find("\r\n\"POINT (30.5 59.25)\",A,,a.png,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n\"LINESTRING (1 2,3 4)\",L,"), std::string::npos) << csv;
}

// The marks of a GPX file as the program's own import reads them.
std::vector<ImportedMark> GpxMarks(const std::string& gpx) {
  // Serves as the reference for the files made by ogr2ogr: the same GPX text is read here directly
  // and there by way of another format.
  return FormatOf(FormatId::Gpx).read(gpx, {}).marks;
}

// Gives four marks: two waypoints, then one for each segment of the track. The first description
// holds a comma and a line break, which CSV has to quote, and the second waypoint has neither
// description nor icon.
constexpr char kGpx[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
 <wpt lat="59.937500001" lon="30.500000002"><name>Причал "Старый"</name><desc>a, b
c</desc><sym>flag.png</sym></wpt>
 <wpt lat="-33.856784" lon="151.215297"><name>Opera</name></wpt>
 <trk><name>Walk</name><desc>d</desc>
  <trkseg><trkpt lat="1.5" lon="2.25"/><trkpt lat="3" lon="4"/></trkseg>
  <trkseg><trkpt lat="5" lon="6"/><trkpt lat="7" lon="8"/></trkseg>
 </trk>
</gpx>
)";

TEST(GdalFormatsTest, ReadsWhatOgr2ogrWroteFromAGpxFile) {
  TempDir dir;
  text::WriteFileAtomically(dir / "in.gpx", kGpx);
  const std::vector<ImportedMark> gpx = GpxMarks(kGpx);
  ASSERT_EQ(gpx.size(), 4u);
  const std::string in = Quoted(dir / "in.gpx");
  // The two CSV cases differ in how ogr2ogr stores the place: AS_XY writes X and Y columns, AS_WKT
  // a single WKT column, and the reader has to take both.
  struct Case {
    FormatId format;
    std::string file;
    std::string command;
  } cases[] = {
      {FormatId::GeoJson, "w.geojson", "ogr2ogr -f GeoJSON w.geojson " + in + " waypoints"},
      {FormatId::GeoPackage, "w.gpkg", "ogr2ogr -f GPKG w.gpkg " + in + " waypoints"},
      {FormatId::Csv, "w.csv", "ogr2ogr -f CSV -lco GEOMETRY=AS_XY w.csv " + in + " waypoints"},
      {FormatId::Csv, "wkt.csv",
       "ogr2ogr -f CSV -lco GEOMETRY=AS_WKT wkt.csv " + in + " waypoints"},
      {FormatId::Shapefile, "w.shp.zip",
       "ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 w.shp.zip " + in + " waypoints"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto made = RunTool("cd " + Quoted(dir.str()) + " && " + c.command);
    // Stops the test if the tool failed, because reading a missing file would hide the real cause.
    ASSERT_EQ(made.status, 0) << made.output;
    const ImportedFile f = FormatOf(c.format).read(text::ReadWholeFile(dir / c.file), {});
    // Just the waypoints layer was converted, so the two track marks of the GPX text are not
    // expected.
    ASSERT_EQ(f.marks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(f.marks[i].name, gpx[i].name);
      EXPECT_EQ(f.marks[i].description, gpx[i].description);
      EXPECT_EQ(f.marks[i].iconName, gpx[i].iconName);
      EXPECT_EQ(Points(f.marks[i].points), Points(gpx[i].points));
    }
    // GPX's other columns have no place in a mark, and are named; GeoJSON leaves out empty ones.
    if (c.format == FormatId::GeoJson) {
      EXPECT_EQ(text::EnglishTexts(f.warnings), std::vector<std::string>{});
      continue;
    }
    // back() on an empty list is undefined, so this has to be an ASSERT.
    ASSERT_FALSE(f.warnings.empty());
    EXPECT_NE(f.warnings.back().English().find("columns were not imported: ele, time"),
              std::string::npos)
        << f.warnings.back();
  }
}

// EPSG:3857 is Web Mercator, whose coordinates are metres. The reader has to turn them back into
// degrees by the system recorded in each layer.
TEST(GdalFormatsTest, AProjectedGeoPackageOfSeveralLayersComesBackInWgs84) {
  TempDir dir;
  text::WriteFileAtomically(dir / "in.gpx", kGpx);
  const auto made = RunTool("cd " + Quoted(dir.str()) +
                            " && ogr2ogr -f GPKG -t_srs EPSG:3857 m.gpkg in.gpx waypoints tracks");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string bytes = text::ReadWholeFile(dir / "m.gpkg");
  const std::vector<ImportedMark> gpx = GpxMarks(kGpx);

  const ImportedFile all = FormatOf(FormatId::GeoPackage).read(bytes, {});
  ASSERT_EQ(all.marks.size(), 4u);
  // The waypoints layer comes first and the tracks layer second, which matches the order of the
  // GPX import, so both lists can share an index.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Both parts of the track's one multi-line keep its name.
    EXPECT_EQ(all.marks[i].name, i == 3 ? "Walk" : gpx[i].name);
    ASSERT_EQ(all.marks[i].points.size(), gpx[i].points.size());
    for (size_t p = 0; p < gpx[i].points.size(); ++p) {
      // Projecting there and back leaves small rounding errors, so the values are compared with a
      // tolerance and not as nine-decimal strings. A difference of 1e-8 degrees is about a
      // millimetre on the ground.
      EXPECT_NEAR(all.marks[i].points[p].lon.ToDouble(), gpx[i].points[p].lon.ToDouble(), 1e-8);
      EXPECT_NEAR(all.marks[i].points[p].lat.ToDouble(), gpx[i].points[p].lat.ToDouble(), 1e-8);
    }
  }
  const std::vector<std::string> warnings = text::EnglishTexts(all.warnings);
  // Searched for anywhere in the list, since warnings about other things may stand beside it.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "layer \"tracks\": 1 multi-part geometry was split into 2 marks."),
            warnings.end());

  // The layer option narrows the import: the two waypoints stay out and the two parts of the track
  // remain.
  const ImportedFile one = ReadImportFile(FormatId::GeoPackage, bytes, {.layer = "tracks"});
  EXPECT_EQ(one.marks.size(), 2u);
  // A try block instead of EXPECT_THROW, because the message is checked as well. ADD_FAILURE lets
  // the test go on to its last check, where FAIL would return.
  try {
    ReadImportFile(FormatId::GeoPackage, bytes, {.layer = "routes"});
    ADD_FAILURE() << "no such layer";
  } catch (const ImportFormatError& e) {
    EXPECT_STREQ(e.what(), "the file has no layer \"routes\"");
  }
  EXPECT_THROW(ReadImportFile(FormatId::Kml, "<kml/>", {.layer = "tracks"}), ImportFormatError);
}

// The headers vary in name, letter case and order, and the separator is a comma, a semicolon or a
// tab; with semicolons, "30,25" reads as 30.25. Expected marks are written as name, longitude,
// latitude, whatever order the file has. A bad row costs a warning and that row alone, and one
// unreadable number drops a whole line string rather than a single point. Without a name column
// the name is empty, hence the expected text that starts with a space.
TEST(GdalFormatsTest, CsvCoordinateColumnsInAnyOrderAndEitherDecimalSeparator) {
  struct Case {
    const char* csv;
    std::vector<std::string> marks;
    std::vector<std::string> warnings;
  } cases[] = {
      {"name,lat,lon\r\nA,59.9375,30.5\r\nB,-1e-3,+2\r\n",
       {"A 30.500000000 59.937500000", "B 2.000000000 -0.001000000"},
       {}},
      {"Longitude;Name;Latitude\n30,25;Мост;59,5\nx;Bad;1\n;Empty;\n200;Far;1\n",
       {"Мост 30.250000000 59.500000000"},
       {"mark \"Bad\" has coordinates that cannot be read and was not imported.",
        "mark \"Empty\" has coordinates that cannot be read and was not imported.",
        "mark \"Far\" has coordinates outside latitude -90..90 or longitude -180..180 and was "
        "not imported."}},
      {"Y\tX\tDESC\n1.5\t2.5\tno name\n", {" 2.500000000 1.500000000"}, {}},
      {"WKT,name\n\"POINT (1 2)\",P\n\"LINESTRING (1 2,3 x)\",Broken\n",
       {"P 1.000000000 2.000000000"},
       {"mark \"Broken\" has coordinates that cannot be read and was not imported."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    const ImportedFile f = FormatOf(FormatId::Csv).read(c.csv, {});
    std::vector<std::string> got;
    for (const ImportedMark& m : f.marks) {
      // Imported names are in the program's code page, while the expected texts in this source are
      // UTF-8.
      got.push_back(text::CodePageToUtf8(m.name) + " " + Points(m.points));
    }
    EXPECT_EQ(got, c.marks);
    EXPECT_EQ(text::EnglishTexts(f.warnings), c.warnings);
  }
}

TEST(GdalFormatsTest, AFileNotOfItsFormatIsRefusedWithAReasonAndNothingOnTheTerminal) {
  TempDir dir;
  // A table without coordinates becomes a valid GeoPackage that has no geometry, so one case below
  // gets past the check of the format and fails at the layer.
  text::WriteFileAtomically(dir / "a.csv", "name,remark\nx,y\n");
  const auto made = RunTool("cd " + Quoted(dir.str()) + " && ogr2ogr -f GPKG plain.gpkg a.csv");
  ASSERT_EQ(made.status, 0) << made.output;
  // The cases fail at different depths: text of another format, JSON that breaks off, well-formed
  // GeoJSON with an unknown coordinate system, and an archive signature with no archive behind it.
  struct Case {
    FormatId format;
    std::string bytes;
    std::string reason;  // its start
  } cases[] = {
      {FormatId::GeoJson, "name,lat,lon\n", "the file is not GeoJSON"},
      {FormatId::GeoJson, "{\"type\": \"FeatureCollection\", \"features\": [",
       "the file is not GeoJSON"},
      {FormatId::GeoJson,
       "{\"type\": \"FeatureCollection\", \"crs\": {\"type\": \"name\", \"properties\": "
       "{\"name\": \"EPSG:99999\"}}, \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
       "\"geometry\": {\"type\": \"Point\", \"coordinates\": [1, 2]}}]}",
       "GDAL cannot read the file as GeoJSON: PROJ: "},
      {FormatId::GeoPackage, "{\"type\": \"FeatureCollection\", \"features\": []}",
       "the file is not a GeoPackage"},
      {FormatId::GeoPackage, text::ReadWholeFile(dir / "plain.gpkg"),
       "layer \"a\" has no geometry"},
      {FormatId::Shapefile, "PK\x03\x04 not really",
       "the file is not a zip archive of a shapefile"},
      {FormatId::Csv, "name,remark\nx,y\n",
       "the file has no WKT column and no latitude and longitude columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ::testing::internal::CaptureStderr();
    try {
      FormatOf(c.format).read(c.bytes, {});
      ADD_FAILURE() << "read";
    } catch (const ImportFormatError& e) {
      // rfind with position 0 looks for the reason at the start and nowhere else. The rest of the
      // message is left open, since it may carry the wording of a library.
      EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
    }
    // GDAL's default error handler prints to stderr, so an empty capture shows that its messages
    // went elsewhere. Fetching the text also ends the capture, which has to happen before the next
    // round starts another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// One feature for each kind of loss: a polygon with heights, a hole and an unknown column, a
// multi-point, and a feature without geometry. Property names are matched whatever their letter
// case, and "colour1" is taken for color1.
TEST(GdalFormatsTest, WhatAMarkCannotHoldIsDroppedWithCountedWarnings) {
  const ImportedFile f = FormatOf(FormatId::GeoJson)
                             .read(R"({"type": "FeatureCollection",
    "features": [
     {"type": "Feature", "properties": {"Name": "Lake", "DESC": "d", "Sym": "s.png", "depth": 3},
      "geometry": {"type": "Polygon", "coordinates": [[[0, 0, 5], [4, 0, 5], [4, 4, 5], [0, 0, 5]],
                                                      [[1, 1], [2, 1], [2, 2], [1, 1]]]}},
     {"type": "Feature", "properties": {"Name": "Stops", "colour1": "#0000FF"},
      "geometry": {"type": "MultiPoint", "coordinates": [[1, 2], [3, 4], [5, 6]]}},
     {"type": "Feature", "properties": {"Name": "Nowhere"}, "geometry": null}]})",
                                   {});
  std::vector<std::string> got;
  for (const ImportedMark& m : f.marks) got.push_back(Described(m));
  // The lake keeps its outer ring without the heights. The three stops share the name and colour
  // of their feature: #0000FF has its blue in the third byte, 0xFF0000, which is 16711680.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Lake|d|s.png|null|null|null|null|null|0.000000000 0.000000000; 4.000000000 "
                     "0.000000000; 4.000000000 4.000000000; 0.000000000 0.000000000",
                     "Stops|||null|null|null|16711680|null|1.000000000 2.000000000",
                     "Stops|||null|null|null|16711680|null|3.000000000 4.000000000",
                     "Stops|||null|null|null|16711680|null|5.000000000 6.000000000"}));
  // The warning about a single mark comes first, then the totals of the layer. Heights are counted
  // by geometry, not by point: the four raised points of the lake make one.
  EXPECT_EQ(
      text::EnglishTexts(f.warnings),
      (std::vector<std::string>{"mark \"Nowhere\" has no points and was not imported.",
                                "layer \"marks\": 1 multi-part geometry was split into 3 marks.",
                                "layer \"marks\": 1 hole was dropped.",
                                "layer \"marks\": the heights of 1 geometry were dropped.",
                                "layer \"marks\": 1 column was not imported: depth."}));
}

TEST(GdalFormatsTest, AShapefileMayLieInAFolderOfItsArchive) {
  TempDir dir;
  text::WriteFileAtomically(dir / "in.gpx", kGpx);
  // The archive is made with 'folder' as its base, so its entries carry that folder in their names
  // and the shapefile does not lie at the top.
  const auto made = RunTool(
      "cd " + Quoted(dir.str()) +
      " && mkdir folder && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 folder/in in.gpx "
      "waypoints 2>&1 && python3 -c \"import shutil; shutil.make_archive('a', "
      "'zip', '.', 'folder')\"");
  ASSERT_EQ(made.status, 0) << made.output;
  const ImportedFile f = FormatOf(FormatId::Shapefile).read(text::ReadWholeFile(dir / "a.zip"), {});
  ASSERT_EQ(f.marks.size(), 2u);
  EXPECT_EQ(f.marks[1].name, "Opera");
}

TEST(GdalFormatsTest, AShapefileCutsLongTextsAndSaysWhich) {
  // The name is one letter longer than a shapefile keeps. Its 255 letters would take 510 bytes in
  // UTF-8, so getting 254 letters back shows that the limit is not spent on UTF-8 bytes.
  const std::string longName(255,
                             '\xc0');  // the name column's width, in a letter of two UTF-8 bytes
  const std::string longText(1000, 'd');
  for (FormatId format : kGdalFormats) {
    SCOPED_TRACE(FormatOf(format).name);
    TempDir dir;
    const std::string path = dir / "m";
    // The writer is driven by hand here, because WriteFile destroys its own and CutMarks has to be
    // asked after Finish.
    std::unique_ptr<MarkWriter> writer = FormatOf(format).newWriter(IconDirs(""));
    writer->Begin(path);
    writer->Append(Mark("short", {Pt(1, 2)}, "d"));
    writer->Append(Mark(longName, {Pt(1, 2)}, longText));
    writer->Finish();
    const ImportedFile back = FormatOf(format).read(text::ReadWholeFile(path), {});
    ASSERT_EQ(back.marks.size(), 2u);
    if (format == FormatId::Shapefile) {
      // The mark lost text in both its name and its description but is listed once, under its full
      // name. The short mark is not listed.
      EXPECT_EQ(writer->CutMarks(), std::vector<std::string>{longName});
      EXPECT_EQ(back.marks[1].name, longName.substr(0, 254));
      EXPECT_EQ(back.marks[1].description, longText.substr(0, 254));
    } else {
      // The other formats keep texts of this length whole, so their list of cut marks has to stay
      // empty.
      EXPECT_EQ(writer->CutMarks(), std::vector<std::string>{});
      EXPECT_EQ(back.marks[1].name, longName);
      EXPECT_EQ(back.marks[1].description, longText);
    }
  }
}

// A proper polygon ring has at least four points, the last equal to the first. These two are
// closed but enclose no area, and they have to come back with exactly the points they had, neither
// padded nor dropped.
TEST(GdalFormatsTest, RingsOfTwoAndThreePointsGoThereAndBack) {
  const std::vector<marks::MarkValues> marks = {
      Mark("Twice", {Pt(1, 2), Pt(1, 2)}), Mark("There and back", {Pt(1, 2), Pt(3, 4), Pt(1, 2)})};
  for (FormatId format : kGdalFormats) {
    SCOPED_TRACE(FormatOf(format).name);
    TempDir dir;
    WriteFile(format, dir / "m", marks, "x");
    const ImportedFile back = FormatOf(format).read(text::ReadWholeFile(dir / "m"), {});
    ASSERT_EQ(back.marks.size(), 2u);
    std::vector<std::string> got;
    for (const ImportedMark& m : back.marks) got.push_back(Points(m.points));
    // Sorting makes the check independent of the order in which a format returns the marks; the
    // expected texts below are already in sorted order.
    std::sort(got.begin(), got.end());
    const std::vector<std::string> want = {
        "1.000000000 2.000000000; 1.000000000 2.000000000",
        "1.000000000 2.000000000; 3.000000000 4.000000000; 1.000000000 2.000000000"};
    EXPECT_EQ(got, want);
  }
}

// The writer has begun and taken a mark when it is destroyed. The old content has to survive, and
// the folder listing shows that the unfinished output was removed as well.
TEST(GdalFormatsTest, AFailedExportLeavesTheFileAsItWas) {
  TempDir dir;
  text::WriteFileAtomically(dir / "keep.gpkg", "old");
  std::unique_ptr<MarkWriter> writer = FormatOf(FormatId::GeoPackage).newWriter(IconDirs(""));
  writer->Begin(dir / "keep.gpkg");
  writer->Append(Mark("A", {Pt(1, 2)}));
  writer.reset();  // abandoned before Finish
  EXPECT_EQ(text::ReadWholeFile(dir / "keep.gpkg"), "old");
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"keep.gpkg"});
}

}  // namespace
}  // namespace orvenna::exchange
