// Files of the tools people use: GPSBabel and GDAL's ogr2ogr write what the import reads, and
// read what the GPX export writes.
#include <gtest/gtest.h>

#include "orvenna/exchange/Gpx.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;

// "name: lon lat; lon lat" of every mark, coordinates to 6 decimals as the tools write them.
std::vector<std::string> Summary(const ImportedFile& file) {
  std::vector<std::string> lines;
  for (const ImportedMark& m : file.marks) {
    std::string line = m.name + ":";
    // Each point adds its own semicolon, so a line ends with one, and a mark without points gives
    // just its name and a colon.
    for (const marks::TMarkPoint& p : m.points) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " %.6f %.6f;", p.lon.ToDouble(), p.lat.ToDouble());
      line += buf;
    }
    lines.push_back(line);
  }
  return lines;
}

// False where the tool is not installed.
bool Ran(const std::string& command) {
  const auto r = RunTool(command);
  // 127 is the shell's status for a command it can't find. Any other failure is recorded below as
  // a test failure but still returns true, so a broken tool isn't mistaken for an absent one.
  if (r.status == 127) return false;
  EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
  return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper it
// would leave only the helper while the test ran on.
#define RUN_OR_SKIP(command) \
  if (!Ran(command)) GTEST_SKIP() << "not installed: " << (command)

TEST(ProducersTest, GpsbabelTurnsOurGpxIntoKmlAndBackWithTheSameMarks) {
  TempDir dir;
  const std::string gpx = dir / "ours.gpx";
  // Windows-1251 "Пирс"
  testing::WriteMarksFile(
      FormatId::Gpx, gpx,
      {Mark("\xcf\xe8\xf0\xf1 & co", {Pt(30.5, 59.9375)}, "Old pier"),
       Mark("Road", {Pt(30.5, 59.9375), Pt(-0.5, -1.25)}),
       Mark("Lake", {Pt(29, 60), Pt(29.5, 60.125), Pt(29.25, 60.5), Pt(29, 60)})});
  // With --nonet xmllint fetches nothing from the network, so the check depends on the file alone.
  RUN_OR_SKIP("xmllint --noout --nonet " + Quoted(gpx));

  // GPSBabel puts each track's line in a placemark named "Path" inside a folder of the
  // track's name.
  const std::vector<std::string> expected = {
      "\xcf\xe8\xf0\xf1 & co: 30.500000 59.937500;",
      "Path: 30.500000 59.937500; -0.500000 -1.250000;",
      "Path: 29.000000 60.000000; 29.500000 60.125000; 29.250000 60.500000; 29.000000 60.000000;",
  };
  const std::string kml = dir / "babel.kml";
  // With points=0 GPSBabel writes no placemark for each single track point; those would be
  // imported as extra marks.
  RUN_OR_SKIP("gpsbabel -i gpx -f " + Quoted(gpx) + " -o kml,points=0 -F " + Quoted(kml));
  // The file holds UTF-8, but the import gives names back in Windows-1251, so the expected text
  // has the same bytes the mark started with.
  EXPECT_EQ(Summary(ReadKml(text::ReadWholeFile(kml))), expected);

  const std::string back = dir / "babel.gpx";
  RUN_OR_SKIP("gpsbabel -i kml -f " + Quoted(kml) + " -o gpx -F " + Quoted(back));
  const ImportedFile again = ReadGpx(text::ReadWholeFile(back));
  // The same list holds again because the second conversion starts from the KML, where the tracks
  // are already called "Path".
  EXPECT_EQ(Summary(again), expected);
  EXPECT_EQ(again.marks.at(0).description, "Old pier");
}

TEST(ProducersTest, OgrWritesKmlAndGpxOfPointsAndLinesThatImport) {
  TempDir dir;
  // OGR takes the geometry from the WKT column, longitude first. Buoy has an empty description and
  // negative coordinates.
  text::WriteFileAtomically(dir / "points.csv",
                            "WKT,name,desc\n\"POINT (30.5 59.9375)\",Pier,Old pier\n"
                            "\"POINT (-0.25 -1.5)\",Buoy,\n");
  // The geometry is quoted because the commas between its points would otherwise split the CSV
  // field.
  text::WriteFileAtomically(dir / "lines.csv",
                            "WKT,name,desc\n\"LINESTRING (30 60,30.5 60.5,31 60.25)\",Road,Main\n");
  const std::string kml = dir / "ogr.kml";
  RUN_OR_SKIP("ogr2ogr -f KML " + Quoted(kml) + " " + Quoted(dir / "points.csv"));
  // Appending puts the lines in a second layer of the same file, so the import has to read both;
  // the expected list has the points first, then the line.
  RUN_OR_SKIP("ogr2ogr -f KML -append " + Quoted(kml) + " " + Quoted(dir / "lines.csv"));
  const std::vector<std::string> points = {"Pier: 30.500000 59.937500;",
                                           "Buoy: -0.250000 -1.500000;"};
  const std::string line = "Road: 30.000000 60.000000; 30.500000 60.500000; 31.000000 60.250000;";
  std::vector<std::string> all = points;
  all.push_back(line);
  EXPECT_EQ(Summary(ReadKml(text::ReadWholeFile(kml))), all);

  const std::string waypoints = dir / "points.gpx";
  const std::string tracks = dir / "tracks.gpx";
  RUN_OR_SKIP("ogr2ogr -f GPX " + Quoted(waypoints) + " " + Quoted(dir / "points.csv") +
              " -nln waypoints -nlt POINT");
  // OGR's GPX driver chooses the kind of element by layer name, and its tracks layer takes
  // multi-line geometry. The extensions option lets it write fields that GPX has no element for.
  RUN_OR_SKIP("ogr2ogr -f GPX " + Quoted(tracks) + " " + Quoted(dir / "lines.csv") +
              " -nln tracks -nlt MULTILINESTRING -dsco GPX_USE_EXTENSIONS=YES");
  const ImportedFile w = ReadGpx(text::ReadWholeFile(waypoints));
  EXPECT_EQ(Summary(w), points);
  EXPECT_EQ(w.marks.at(0).description, "Old pier");
  EXPECT_EQ(w.marks.at(1).description, "");
  const ImportedFile t = ReadGpx(text::ReadWholeFile(tracks));
  // The one-part multi-line must come back as a single mark with its three points in order.
  EXPECT_EQ(Summary(t), std::vector<std::string>{line});
  EXPECT_EQ(t.marks.at(0).description, "Main");
}

TEST(ProducersTest, GpsbabelWaypointFilesImport) {
  TempDir dir;
  // The header names the columns, and here latitude stands first; the summary below has longitude
  // first again.
  text::WriteFileAtomically(dir / "in.csv",
                            "lat,lon,name,desc\n59.9375,30.5,Pier,Old pier\n-1.5,-0.25,Buoy,\n");
  const std::string wpt = dir / "babel.wpt";
  RUN_OR_SKIP("gpsbabel -i unicsv -f " + Quoted(dir / "in.csv") + " -o ozi -F " + Quoted(wpt));
  const ImportedFile f = ReadWaypointFile(text::ReadWholeFile(wpt));
  EXPECT_EQ(Summary(f),
            (std::vector<std::string>{"Pier: 30.500000 59.937500;", "Buoy: -0.250000 -1.500000;"}));
  EXPECT_EQ(f.marks.at(0).description, "Old pier");
  // A plain file from a real tool must be read without a warning, not merely with the right marks.
  EXPECT_TRUE(f.warnings.empty());
}

}  // namespace
}  // namespace orvenna::exchange
