// Importing files into a category, round trips with the exports included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"
#include "orvenna/text/Messages.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;
using exchange::FormatId;
using testing::Points;

// Imports GPX, KML and KMZ files into a category of a small project and checks the marks, the
// report, the undo history and the icon folder afterwards. The fixture writes the project to a
// temporary folder and opens it; a test then usually selects the empty category 3, writes or packs
// a file and calls ImportFile. Refused files must leave the tables and icons as they were, which
// Snapshot and IconFiles show by comparison. Round trips export one category, import the file into
// another and export that one, expecting equal bytes. The archives are packed by python3 through
// the shell.
const std::string kPng = EncodePng(RgbaImage{1, 1, {1, 2, 3, 4}});

// Holds one open project per test: categories Fuel, Lakes and Empty, mark 5 in the first, mark 17
// in the second, and the single icon Pier.png.
class ImportFileTest : public ::testing::Test {
 protected:
  // Program and project get separate folders, each with its own MarksIcons, since exports look for
  // icons in both, the program's first. The program's starts out empty.
  ImportFileTest() : window_(prompter_, (root_.path() / "program").string() + "/") {
    fs::create_directories(root_.path() / "program" / "MarksIcons");
    dir_ = (root_.path() / "p").string();
    fs::create_directories(dir_ + "/MarksIcons");
    text::WriteFileAtomically(dir_ + "/MarksIcons/Pier.png", kPng);
    testing::WriteTable(dir_ + "/Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}, {3, "Empty"}}, 4));
    // The closing 41 is the id that the first new mark will get, which the first import test
    // relies on.
    testing::WriteTable(dir_ + "/marks.sml",
                        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})},
                                        {17, "House", 2, Points({{30.1, 59.9}, {30.2, 59.95}})}},
                                       41));
    window_.OpenProject(dir_);
  }

  // Files go beside the project folder, not into it, so they cannot turn up among its tables or
  // icons.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (root_.path() / name).string();
    text::WriteFileAtomically(path, bytes);
    return path;
  }

  // The icon name of every mark, in the table's order.
  std::vector<std::string> MarkIconNames() {
    std::vector<std::string> names;
    auto& marks = window_.CDMarks();
    // Walks the marks in view, those of the selected category, and leaves the table's cursor at
    // the end, so a caller that reads fields next has to move it first.
    for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) {
      names.push_back(marks.FieldNamed("picname").TextValue());
    }
    return names;
  }

  // The project's icon files, sorted.
  std::vector<std::string> IconFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir_ + "/MarksIcons")) {
      files.push_back(e.path().filename());
    }
    // The directory gives its entries in no fixed order. Sorting goes by byte, so capitals come
    // first: Pier.png before a.png.
    std::sort(files.begin(), files.end());
    return files;
  }

  // A KMZ of one point mark per icon, each naming its icon (a picture of its own), packed
  // beside doc.kml; names longer than a file system takes too.
  std::string PackIcons(const std::string& name, const std::vector<std::string>& icons) {
    const std::string packing = (root_.path() / ("packing-" + name)).string();
    fs::create_directories(packing);
    std::string kml = "<kml><Document>";
    std::string list;
    for (size_t i = 0; i < icons.size(); ++i) {
      const std::string& icon = icons[i];
      // The picture is kept on disk under a short name and gets its real one inside the archive,
      // which is how a name of 300 letters can be packed. The index as first byte makes the
      // pictures differ, so one cannot be taken for another.
      text::WriteFileAtomically(packing + "/icon" + std::to_string(i),
                                EncodePng(RgbaImage{1, 1, {uint8_t(i), 2, 3, 4}}));
      kml += "<Placemark><name>Mark " + std::to_string(i) +
             "</name><Style><IconStyle><Icon><href>" + icon +
             "</href></Icon></IconStyle></Style><Point><coordinates>1,2</coordinates></Point>"
             "</Placemark>";
      // Builds Python pairs of archive name and file. The first comma is cut off below, so at
      // least one icon is needed, and since the pairs stand inside shell and Python quotes, the
      // names must hold no quotes.
      list += ",('" + icon + "','icon" + std::to_string(i) + "')";
    }
    text::WriteFileAtomically(packing + "/doc.kml", kml + "</Document></kml>");
    const std::string kmz = (root_.path() / name).string();
    const std::string zip = "cd '" + packing +
                            "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
                            "','w'); z.write('doc.kml'); [z.writestr(n, open(f,'rb').read()) "
                            "for n, f in [" +
                            list.substr(1) + "]]\"";
    EXPECT_EQ(std::system(zip.c_str()), 0);
    return kmz;
  }

  // Every table's stored form and pending count.
  std::string Snapshot() {
    // Must not depend on the selected category, as some tests take it before selecting one and
    // compare it after.
    return datapacket::PacketText(window_.CDCats()) + datapacket::PacketText(window_.CDMarks()) +
           std::to_string(window_.CDMarks().PendingChangeCount());
  }

  // Exports the current category to a file and returns its bytes.
  std::string Export(FormatId format, const std::string& name) {
    const std::string path = (root_.path() / name).string();
    // The export asks the prompter for its file name, so the answer has to be queued before the
    // call.
    prompter_.fileNames.push_back(path);
    window_.Export(ExportScope::Category, format);
    if (format == FormatId::Gpx) {
      const auto lint = exchange::testing::RunTool("xmllint --noout --nonet '" + path + "'");
      // 127 is the shell's status for a command not found, so a machine without xmllint skips this
      // check.
      EXPECT_TRUE(lint.status == 0 || lint.status == 127) << lint.output;
    }
    return text::ReadWholeFile(path);
  }

  // Members are built in the order they are declared: the temporary folder comes before the window
  // that is given a path inside it, and the prompter before the window that is handed it. On the
  // way out the window goes first.
  TempDir root_;
  std::string dir_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(ImportFileTest, NewRecordsInFileOrderAsOneUndoableStepAndNothingSaved) {
  const std::string before = Snapshot();
  const std::string savedMarks = text::ReadWholeFile(dir_ + "/marks.sml");
  const int steps = window_.History().UndoCount();
  window_.SelectCategoryById(3);
  const std::string gpx = Write(
      "in.gpx",
      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:om=\"https://orvenna.example/gpx/1\">"
      "<wpt lat=\"-33.5\" lon=\"151.25\"><name>Opera</name><desc>  </desc><sym>p.png</sym></wpt>"
      "<trk><name>Ring</name><desc>Round</desc>"
      "<extensions><om:mark kind=\"polygon\" color1=\"-16776961\" color2=\"65280\"/></extensions>"
      "<trkseg><trkpt lat=\"1.5\" lon=\"-2\"/><trkpt lat=\"3\" lon=\"4\"/>"
      "<trkpt lat=\"-1\" lon=\"0.5\"/></trkseg></trk></gpx>");
  const CatalogueWindow::ImportReport report = window_.ImportFile(gpx, FormatId::Gpx);
  EXPECT_EQ(report.imported, 2);
  EXPECT_TRUE(report.warnings.empty());
  // Two marks, one step: the single Undo at the end must take back both.
  EXPECT_EQ(window_.History().UndoCount(), steps + 1);

  auto& marks = window_.CDMarks();
  ASSERT_EQ(marks.ViewCount(), 2);
  marks.MoveFirst();
  EXPECT_EQ(marks.FieldNamed("id").IntegerValue(), 41);
  EXPECT_EQ(marks.FieldNamed("name").TextValue(), "Opera");
  // A description of blanks alone counts as none and is stored as null, not as empty text.
  EXPECT_TRUE(marks.FieldNamed("descr").IsNullValue());
  EXPECT_EQ(marks.FieldNamed("picname").TextValue(), "p.png");
  EXPECT_EQ(marks.FieldNamed("categoryid").IntegerValue(), 3);
  EXPECT_TRUE(marks.FieldNamed("visible").BooleanValue());
  for (const char* null : {"color1", "color2", "scale1", "scale2"}) {
    EXPECT_TRUE(marks.FieldNamed(null).IsNullValue()) << null;
  }
  // The file gives latitude first, the stored points longitude first.
  EXPECT_EQ(marks.FieldNamed("lonlatarr").TextValue(), Points({{151.25, -33.5}}));
  marks.MoveNext();
  EXPECT_EQ(marks.FieldNamed("id").IntegerValue(), 42);
  EXPECT_EQ(marks.FieldNamed("descr").TextValue(), "Round");
  EXPECT_TRUE(marks.FieldNamed("picname").IsNullValue());
  EXPECT_EQ(marks.FieldNamed("color1").IntegerValue(), -16776961);
  EXPECT_EQ(marks.FieldNamed("color2").IntegerValue(), 65280);
  // The segment has three points and the mark four: a polygon is closed by repeating its first
  // point, here -2, 1.5.
  EXPECT_EQ(marks.FieldNamed("lonlatarr").TextValue(),
            Points({{-2, 1.5}, {4, 3}, {0.5, -1}, {-2, 1.5}}));
  // The bounds come from the points: longitudes -2, 4 and 0.5 give left -2 and right 4, latitudes
  // 1.5, 3 and -1 give top 3 and bottom -1.
  EXPECT_EQ(marks.FieldNamed("lonL").FloatValue(), -2.0);
  EXPECT_EQ(marks.FieldNamed("latT").FloatValue(), 3.0);
  EXPECT_EQ(marks.FieldNamed("LonR").FloatValue(), 4.0);
  EXPECT_EQ(marks.FieldNamed("LatB").FloatValue(), -1.0);
  // The imported marks live in the open table alone; the file on disk keeps its bytes.
  EXPECT_EQ(text::ReadWholeFile(dir_ + "/marks.sml"), savedMarks);

  window_.Undo();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ImportFileTest, TextsAreCutToTheirFieldsAndLostCharactersWarned) {
  window_.SelectCategoryById(3);
  const std::string name(300, 'n');
  const std::string kml =
      Write("in.kml", "<kml><Placemark><name>" + name + "</name><description>\xE2\x82\xAC " +
                          std::string(70000, 'd') +
                          "</description><Style><IconStyle><Icon><href>/x/"
                          "a-very-long-icon-name.png</href></Icon></IconStyle></Style>"
                          "<Point><coordinates>1,2</coordinates></Point></Placemark>"
                          "<Placemark><name>\xE4\xB8\xAD</name><Point><coordinates>1,2"
                          "</coordinates></Point></Placemark></kml>");
  const CatalogueWindow::ImportReport report = window_.ImportFile(kml, FormatId::Kml);
  EXPECT_EQ(report.imported, 2);
  // The first mark loses text in two fields, name and icon name, yet gets one warning.
  ASSERT_EQ(report.warnings.size(), 2u);
  // The warning gives the name uncut, with its 300 letters, while the field keeps 255.
  EXPECT_EQ(report.warnings[0].English(),
            "mark \"" + name + "\": text longer than its field was cut.");
  EXPECT_EQ(report.warnings[1].English(),
            "mark \"?\": characters the code page lacks became \"?\".");
  auto& marks = window_.CDMarks();
  marks.MoveFirst();
  EXPECT_EQ(marks.FieldNamed("name").TextValue(), name.substr(0, 255));
  // The folder part of the reference is dropped first, then the file name is cut to the field's 20
  // bytes: a-very-long-icon-nam.
  EXPECT_EQ(marks.FieldNamed("picname").TextValue(), std::string("a-very-long-icon-name.png", 20));
  // The euro sign exists in Windows-1251 as byte 88, so it is no lost character, and the 70,002
  // bytes fit this field uncut.
  EXPECT_EQ(marks.FieldNamed("descr").TextValue(), "\x88 " + std::string(70000, 'd'));
}

TEST_F(ImportFileTest, FilesThatCannotBeReadOrAreNotOfTheirFormatChangeNothing) {
  window_.SelectCategoryById(1);
  const std::string before = Snapshot();
  const int steps = window_.History().UndoCount();
  struct Case {
    std::string path;
    FormatId format;
    std::string message;
  } cases[] = {
      {(root_.path() / "none.gpx").string(), FormatId::Gpx,
       "Cannot open file \"" + (root_.path() / "none.gpx").string() +
           "\". No such file or directory"},
      {Write("a.gpx", "<kml/>"), FormatId::Gpx,
       "Cannot import \"" + (root_.path() / "a.gpx").string() + "\": the root element is not gpx."},
      {Write("a.kmz", "PK no zip"), FormatId::Kmz,
       "Cannot import \"" + (root_.path() / "a.kmz").string() +
           "\": the file is not a zip archive."},
      {Write("a.wpt", "Waypoints\r\n"), FormatId::Wpt,
       "Cannot import \"" + (root_.path() / "a.wpt").string() +
           "\": the first line does not start with \"OziExplorer Waypoint File\"."},
  };
  for (const Case& c : cases) {
    try {
      window_.ImportFile(c.path, c.format);
      ADD_FAILURE() << c.path;
    } catch (const std::exception& e) {
      // Both sides are given a full stop, so whether a message ends in one does not matter.
      EXPECT_EQ(text::WithFullStop(e.what()), text::WithFullStop(c.message));
    }
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(window_.History().UndoCount(), steps);
}

TEST_F(ImportFileTest, PackedIconsJoinTheProjectsIconsWithoutReplacingAny) {
  const std::string packing = (root_.path() / "packing").string();
  fs::create_directories(packing);
  text::WriteFileAtomically(packing + "/doc.kml",
                            "<kml><Placemark><name>A</name><Point><coordinates>1,2"
                            "</coordinates></Point></Placemark></kml>");
  text::WriteFileAtomically(packing + "/new.png", kPng);
  // Clashes with Pier.png, whose name differs in letter case alone, and is no picture either. It
  // has to be left out without a warning, since the one warning expected below is for broken.png.
  text::WriteFileAtomically(packing + "/PIER.PNG", "would replace Pier.png");
  text::WriteFileAtomically(packing + "/broken.png", "not a png");
  const std::string kmz = (root_.path() / "in.kmz").string();
  const std::string zip =
      "cd '" + packing + "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
      "','w'); [z.write(n) for n in ['doc.kml','new.png','PIER.PNG'," + "'broken.png']]\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  window_.SelectCategoryById(3);
  const CatalogueWindow::ImportReport report = window_.ImportFile(kmz, FormatId::Kmz);
  EXPECT_EQ(report.imported, 1);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0].English().rfind(
                "icon \"broken.png\" does not decode and was not added", 0),
            0u)
      << report.warnings[0];
  EXPECT_EQ(text::ReadWholeFile(dir_ + "/MarksIcons/new.png"), kPng);
  EXPECT_EQ(text::ReadWholeFile(dir_ + "/MarksIcons/Pier.png"), kPng);
  EXPECT_FALSE(fs::exists(dir_ + "/MarksIcons/PIER.PNG"));
  EXPECT_FALSE(fs::exists(dir_ + "/MarksIcons/broken.png"));
  // The window's icon list has to take in the new icon without the project being opened again.
  EXPECT_GE(window_.Icons().IndexOf("new.png"), 0);
}

// A KMZ's icons land in the catalogue's folder: the next KML names them there and the next
// KMZ packs them from there, while the program's folder keeps coming first.
TEST_F(ImportFileTest, ImportedIconsTravelWithTheNextExport) {
  const std::string programIcons = (root_.path() / "program" / "MarksIcons").string();
  // Differs from kPng, so the bytes unpacked at the end tell which folder's picture was packed for
  // Pier.png.
  const std::string programPng = EncodePng(RgbaImage{1, 1, {9, 9, 9, 9}});
  text::WriteFileAtomically(programIcons + "/pier.png", programPng);
  const std::string packing = (root_.path() / "packing").string();
  fs::create_directories(packing);
  auto point = [](const std::string& name, const std::string& icon) {
    return "<Placemark><name>" + name + "</name><Style><IconStyle><Icon><href>" + icon +
           "</href></Icon></IconStyle></Style><Point><coordinates>1,2</coordinates></Point>"
           "</Placemark>";
  };
  // A's icon comes in the archive, B's is already in both folders, C's is nowhere.
  text::WriteFileAtomically(
      packing + "/doc.kml",
      "<kml>" + point("A", "new.png") + point("B", "Pier.png") + point("C", "gone.png") + "</kml>");
  text::WriteFileAtomically(packing + "/new.png", kPng);
  const std::string kmz = (root_.path() / "in.kmz").string();
  const std::string zip = "cd '" + packing +
                          "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
                          "','w'); [z.write(n) for n in ['doc.kml','new.png']]\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  window_.SelectCategoryById(3);
  ASSERT_EQ(window_.ImportFile(kmz, FormatId::Kmz).imported, 3);

  const std::string kml = Export(FormatId::Kml, "out.kml");
  EXPECT_NE(kml.find("<href>" + dir_ + "/MarksIcons/new.png</href>"), std::string::npos) << kml;
  // The reference carries the mark's spelling, Pier.png, though the program's file is called
  // pier.png.
  EXPECT_NE(kml.find("<href>" + programIcons + "/Pier.png</href>"), std::string::npos) << kml;
  // An icon found in neither folder is still named, at the path it would have in the program's
  // folder.
  EXPECT_NE(kml.find("<href>" + programIcons + "/gone.png</href>"), std::string::npos) << kml;

  Export(FormatId::Kmz, "out.kmz");
  const std::string out = (root_.path() / "out.kmz").string();
  // gone.png has no file to pack and is left out; the document comes last and takes the archive's
  // name, out.kml.
  EXPECT_EQ(exchange::testing::ZipEntryNames(out),
            (std::vector<std::string>{"new.png", "Pier.png", "out.kml"}));
  const auto unzip = [&](const std::string& entry) {
    return exchange::testing::RunTool("unzip -p '" + out + "' '" + entry + "'").output;
  };
  EXPECT_EQ(unzip("new.png"), kPng);
  EXPECT_EQ(unzip("Pier.png"), programPng);
}

// Icons in the archive's folders, as Google Earth packs them: found by the path of the
// reference, stored by file name, renamed when the name holds another picture, shared when
// it holds the same one.
TEST_F(ImportFileTest, PackedIconsInFoldersAreFoundByTheirReference) {
  const std::string church = EncodePng(RgbaImage{1, 1, {10, 0, 0, 255}});
  const std::string flag = EncodePng(RgbaImage{1, 1, {0, 10, 0, 255}});
  const std::string otherPier = EncodePng(RgbaImage{1, 1, {0, 0, 10, 255}});
  const std::string packing = (root_.path() / "packing").string();
  for (const char* folder : {"/files/icons", "/other"}) fs::create_directories(packing + folder);
  text::WriteFileAtomically(packing + "/files/church.png", church);
  text::WriteFileAtomically(packing + "/files/icons/flag.png", flag);
  // Has the name of the project's Pier.png but for letter case, with another picture, so it must
  // be stored as PIER-2.png.
  text::WriteFileAtomically(packing + "/files/PIER.png", otherPier);
  text::WriteFileAtomically(packing + "/other/pier.png", kPng);  // the project's own picture
  std::string kml = "<kml><Document>";
  // The last three references test the resolving of paths. The first of them leads back to
  // files/church.png, the web address gives just its file name, far.png, and the one that climbs
  // out of the archive matches no entry and gives flag.png.
  for (const char* href :
       {"files/church.png", "files/icons/flag.png", "files/PIER.png", "other/pier.png",
        "./files/icons/../church.png", "http://maps.example/icons/far.png", "../files/flag.png"}) {
    kml += std::string("<Placemark><name>") + href + "</name><Style><IconStyle><Icon><href>" +
           href +
           "</href></Icon></IconStyle></Style><Point><coordinates>1,2</coordinates></Point>"
           "</Placemark>";
  }
  text::WriteFileAtomically(packing + "/doc.kml", kml + "</Document></kml>");
  const std::string kmz = (root_.path() / "earth.kmz").string();
  const std::string zip = "cd '" + packing +
                          "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
                          "','w'); [z.write(n) for n in ['doc.kml','files/church.png',"
                          "'files/icons/flag.png','files/PIER.png','other/pier.png']]\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  window_.SelectCategoryById(3);
  const CatalogueWindow::ImportReport report = window_.ImportFile(kmz, FormatId::Kmz);
  EXPECT_EQ(report.imported, 7);
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  // The marks name the files as stored: the renamed picture is PIER-2.png, and other/pier.png
  // becomes Pier.png because the project already holds that picture under this name.
  EXPECT_EQ(MarkIconNames(),
            (std::vector<std::string>{"church.png", "flag.png", "PIER-2.png", "Pier.png",
                                      "church.png", "far.png", "flag.png"}));
  const std::string folder = dir_ + "/MarksIcons/";
  EXPECT_EQ(text::ReadWholeFile(folder + "church.png"), church);
  EXPECT_EQ(text::ReadWholeFile(folder + "flag.png"), flag);
  EXPECT_EQ(text::ReadWholeFile(folder + "PIER-2.png"), otherPier);
  EXPECT_EQ(text::ReadWholeFile(folder + "Pier.png"), kPng);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  // Four pictures were packed but three files are new, since other/pier.png shares the project's;
  // far.png has no file at all.
  EXPECT_EQ(files, (std::vector<std::string>{"PIER-2.png", "Pier.png", "church.png", "flag.png"}));
  EXPECT_GE(window_.Icons().IndexOf("PIER-2.png"), 0);
}

// A file larger than an import reads is refused before any of it is read.
TEST_F(ImportFileTest, AFileLargerThanAnImportReadsIsRefusedUnread) {
  const std::string path = (root_.path() / "huge.gpx").string();
  text::WriteFileAtomically(path, "<gpx>");
  fs::resize_file(path, exchange::kMostImportBytes + 1);  // sparse: no disk, no memory
  const std::string before = Snapshot();
  window_.SelectCategoryById(3);
  // The memory allowed, 1 GiB, is half the file's size, so an import that read the whole file into
  // memory could not end with this message.
  EXPECT_EQ(
      testsupport::RunBounded(
          [&] {
            window_.ImportFile(path, FormatId::Gpx);
            return std::string("imported");
          },
          {.memoryBytes = size_t{1} << 30}),
      "Cannot import \"" + path + "\": the file is larger than 2 GiB, more than an import reads.");
  EXPECT_EQ(Snapshot(), before);
}

// Archives whose directories lie (made by the fuzz seeds' script) write nothing.
TEST_F(ImportFileTest, ArchivesWhoseDirectoriesLieWriteNothing) {
  const std::string seeds = (root_.path() / "seeds").string();
  const auto made =
      exchange::testing::RunTool("python3 " ORVENNA_FUZZ_DIR "/make_kmz_seeds.py '" + seeds + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string before = Snapshot();
  const std::vector<std::string> icons = IconFiles();
  window_.SelectCategoryById(3);
  for (const auto& seed : fs::directory_iterator(seeds)) {
    SCOPED_TRACE(seed.path().filename());
    try {
      window_.ImportFile(seed.path(), FormatId::Kmz);
      ADD_FAILURE() << "imported";
    } catch (const CatalogueError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Cannot import \"" + seed.path().string() + "\": the archive's", 0),
                0u)
          << e.what();
    }
    // State is compared after each archive rather than once at the end, so a failure names the
    // seed that changed something.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(IconFiles(), icons);
  }
}

// Whichever write of the icons fails, those written before it are taken back with the marks.
TEST_F(ImportFileTest, IconsWrittenBeforeAFailedWriteAreTakenBack) {
  const std::string kmz = PackIcons("three.kmz", {"a.png", "b.png", "c.png"});
  window_.SelectCategoryById(3);
  const std::string before = Snapshot();
  const std::vector<std::string> icons = IconFiles();
  // The open icon list is compared as well as the folder, since a name left in it would have no
  // file behind it.
  const int listed = window_.Icons().Count();
  int failures = 0;
  // Lets the first file operation fail, then the second and so on, until n is past the last one
  // and the import goes through. 100 is just an upper bound that ends the loop.
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE(n);
    text::testing::FailNthFileOperation(n, ENOSPC);
    try {
      window_.ImportFile(kmz, FormatId::Kmz);
      // The fault is still armed when the import did fewer than n operations; it is cleared so
      // that it cannot strike later.
      text::testing::FailNthFileOperation(0, 0);
      break;
    } catch (const text::FileError&) {
      text::testing::FailNthFileOperation(0, 0);
      ++failures;
    }
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(IconFiles(), icons);
    EXPECT_EQ(window_.Icons().Count(), listed);
  }
  // The first icon's write failed, and so did writes after one or two icons were written.
  EXPECT_GE(failures, 3);
  EXPECT_EQ(IconFiles(), (std::vector<std::string>{"Pier.png", "a.png", "b.png", "c.png"}));
}

// Many packed icons cost one look through the icon folder and go to disk together: one look
// and one sync for each icon took minutes.
TEST_F(ImportFileTest, ManyPackedIconsAreWrittenTogether) {
  const std::string packing = (root_.path() / "packing-many").string();
  fs::create_directories(packing);
  // One picture serves for 8000 names and equals that of Pier.png as well. Equal bytes under
  // different names are still stored as separate files, hence 8001 in the end.
  text::WriteFileAtomically(packing + "/icon", kPng);
  const std::string kmz = (root_.path() / "many.kmz").string();
  // The names i0.png to i7999.png and the document are made inside Python; written out here they
  // would make a very long command.
  const std::string zip =
      "cd '" + packing + "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
      "','w'); p=open('icon','rb').read(); n=['i%d.png' % i for i in range(8000)]; "
      "[z.writestr(x, p) for x in n]; z.writestr('doc.kml', '<kml><Document>' + ''.join("
      "'<Placemark><Style><IconStyle><Icon><href>%s</href></Icon></IconStyle></Style>"
      "<Point><coordinates>1,2</coordinates></Point></Placemark>' % x for x in n) + "
      "'</Document></kml>')\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  window_.SelectCategoryById(3);
  EXPECT_EQ(testsupport::RunBounded([&] {
              const CatalogueWindow::ImportReport report = window_.ImportFile(kmz, FormatId::Kmz);
              return std::to_string(report.imported) + " marks, " +
                     std::to_string(window_.Icons().Count()) + " icons";
            }),
            "8000 marks, 8001 icons");
  EXPECT_EQ(IconFiles().size(), 8001u);
}

// A packed icon's name longer than the file system or the mark's field takes is cut to one
// both take, and the mark names the icon by it.
TEST_F(ImportFileTest, APackedIconNameTooLongIsCutToOneTheFolderAndTheMarkTake) {
  const std::string longName = std::string(300, 'x') + ".png";
  // The two names differ only after 300 equal letters, so cutting makes them the same.
  const std::string kmz = PackIcons("long.kmz", {longName, std::string(300, 'x') + "2.png"});
  window_.SelectCategoryById(3);
  const CatalogueWindow::ImportReport report = window_.ImportFile(kmz, FormatId::Kmz);
  EXPECT_EQ(report.imported, 2);
  EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
  const std::vector<std::string> named = MarkIconNames();
  ASSERT_EQ(named.size(), 2u);
  // Both cut to the same stem: the second, another picture, takes the next free name.
  const size_t width = static_cast<size_t>(window_.CDMarks().FieldNamed("picname").Size());
  // The extension is kept and the stem gives way. With a width of 20 that is 16 letters and .png,
  // then 14 letters and -2.png, 20 bytes each.
  EXPECT_EQ(named[0], std::string(width - 4, 'x') + ".png");
  EXPECT_EQ(named[1], std::string(width - 6, 'x') + "-2.png");
  std::vector<std::string> expected = named;
  expected.push_back("Pier.png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(IconFiles(), expected);
  // A mark's icon name must find its picture in the open list, which shows that mark, file and
  // list agree on the cut name.
  for (const std::string& name : named) EXPECT_GE(window_.Icons().IndexOf(name), 0) << name;
}

// An archive whose documents give no mark leaves the project as it was, icons included.
TEST_F(ImportFileTest, AFileOfNoMarksFailsAndWritesNothing) {
  const std::string packing = (root_.path() / "packing").string();
  fs::create_directories(packing);
  text::WriteFileAtomically(packing + "/doc.kml",
                            "<kml><NetworkLink><Link><href>http://example.org/a.kml</href></Link>"
                            "</NetworkLink></kml>");
  // A good picture, which an import with marks would add, so its absence afterwards shows that the
  // refusal covers icons too.
  text::WriteFileAtomically(packing + "/new.png", kPng);
  const std::string kmz = (root_.path() / "none.kmz").string();
  const std::string zip = "cd '" + packing +
                          "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
                          "','w'); [z.write(n) for n in ['doc.kml','new.png']]\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  window_.SelectCategoryById(3);
  const std::string before = Snapshot();
  try {
    window_.ImportFile(kmz, FormatId::Kmz);
    ADD_FAILURE() << "imported";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), ("Cannot import \"" + kmz +
                            "\": the file holds no marks that can be imported: 1 NetworkLink to "
                            "another document was not followed.")
                               .c_str());
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(fs::exists(dir_ + "/MarksIcons/new.png"));
}

// Export, import into an empty category, export again: the same bytes, for every kind of
// mark, special and Cyrillic text, empty and null values.
TEST_F(ImportFileTest, ExportImportExportGivesTheSameBytes) {
  // The values strain the formats: markup characters and quotes, a line reaching -179.999999999
  // and -0.000000001, a closed ring, the ]]> that ends a CDATA section, a mark with an empty name,
  // and mark 5 without points.
  testing::WriteTable(
      dir_ + "/marks.sml",
      testing::Marks(
          {{1, "Pier & <co> \"q\" 'a'", 1, Points({{30.5, 60.0}})},
           {2, "\xcc\xee\xf1\xf2 \\ \t x", 1, Points({{-179.999999999, 89.5}, {0, -0.000000001}}),
            65280, "Pier.png", "d"},
           {3, "Lake", 1, Points({{29.0, 60.0}, {29.5, 60.1}, {29.2, 60.3}, {29.0, 60.0}}),
            std::nullopt, "", "a]]>b\r\nc<d>&amp;"},
           {4, "", 1, Points({{1, 2}}), 1, "", "tab\tinside"},
           {5, "None", 1, ""}},
          6));
  // The fixture's constructor has already opened the old table, so the new one has to be read in.
  window_.OpenProject(dir_);
  std::vector<std::pair<FormatId, FormatId>> formats = {{FormatId::Kml, FormatId::Kml},
                                                        {FormatId::Gpx, FormatId::Gpx}};
  for (const auto& [exportFormat, importFormat] : formats) {
    window_.SelectCategoryById(1);
    const std::string first = Export(exportFormat, "first");
    window_.SelectCategoryById(3);
    // Clears the marks that the previous format's import left in category 3, which would otherwise
    // be exported again with the new ones.
    while (window_.CDMarks().ViewCount() > 0) {
      window_.CDMarks().MoveFirst();
      window_.CDMarks().DeleteRecord();
    }
    const CatalogueWindow::ImportReport report =
        window_.ImportFile((root_.path() / "first").string(), importFormat);
    // Four of five: mark 5 has no point and does not travel.
    EXPECT_EQ(report.imported, 4);
    // The two exports come from categories with different names, Fuel and Empty, so they can match
    // only if neither name gets into the file.
    EXPECT_EQ(Export(exportFormat, "second"), first) << static_cast<int>(exportFormat);
  }
}

// The same round trips over generated marks of 1 to 10,000 points with Cyrillic names, and
// for KML descriptions of several lines holding < > & " ' CR LF, tabs and backslashes; GPX
// values lose their surrounding blanks, so its descriptions there are plain words.
TEST_F(ImportFileTest, GeneratedMarksComeBackAsTheSameBytes) {
  for (const auto& [exportFormat, importFormat] :
       {std::pair{FormatId::Kml, FormatId::Kml}, std::pair{FormatId::Gpx, FormatId::Gpx}}) {
    bench::MarksOptions options;
    options.count = 24;
    options.categories = 1;
    options.minPoints = 1;
    options.maxPoints = 10000;
    options.multiLineDescriptions = exportFormat == FormatId::Kml;
    // Replacing the table and opening it anew also drops the marks that the previous format's
    // import left in category 3, so the target starts empty for both formats.
    text::WriteFileAtomically(dir_ + "/marks.sml",
                              datapacket::WriteXmlDatapacket(bench::GenerateMarks(options)));
    window_.OpenProject(dir_);
    window_.SelectCategoryById(1);
    const std::string first = Export(exportFormat, "first");
    window_.SelectCategoryById(3);
    const CatalogueWindow::ImportReport report =
        window_.ImportFile((root_.path() / "first").string(), importFormat);
    EXPECT_EQ(report.imported, 24);
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(Export(exportFormat, "second"), first) << static_cast<int>(exportFormat);
  }
}

// Every category of the sample catalogue, through KML and through GPX, into a new category.
TEST_F(ImportFileTest, TheSampleCatalogueComesBackAsTheSameBytes) {
  const std::string sample = (root_.path() / "sample").string();
  const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + sample + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // A window of its own on the sample, which serves as program folder too; it shares the fixture's
  // prompter, so file names are queued there.
  CatalogueWindow window(prompter_, sample + "/");
  window.OpenProject(sample);
  auto& cats = window.CDCats();
  // Collected before the target category is added, so that the target is not exported into itself.
  std::vector<int> ids;
  for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext())
    ids.push_back(cats.FieldNamed("id").IntegerValue());
  cats.InsertRecord();
  cats.FieldAt(1).SetTextValue("Imported");
  cats.PostRecord();
  // The new category's id is not known here, so it is looked up by name; 0 stands for not found
  // and stops the test below.
  int target = 0;
  for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext()) {
    if (cats.FieldAt(1).TextValue() == "Imported") target = cats.FieldNamed("id").IntegerValue();
  }
  ASSERT_NE(target, 0);
  int compared = 0;
  for (const auto& [exportFormat, importFormat] :
       {std::pair{FormatId::Kml, FormatId::Kml}, std::pair{FormatId::Gpx, FormatId::Gpx}}) {
    for (int id : ids) {
      // Gives an empty text when the export wrote no file, which the loop reads as a category to
      // skip.
      auto exported = [&](const char* name) {
        const std::string path = (root_.path() / name).string();
        prompter_.fileNames.push_back(path);
        window.Export(ExportScope::Category, exportFormat);
        return std::filesystem::exists(path) ? text::ReadWholeFile(path) : std::string();
      };
      window.SelectCategoryById(id);
      // Without this, a category that writes no file would pass off the file of the one before it
      // as its own.
      std::filesystem::remove(root_.path() / "first");
      const std::string first = exported("first");
      // A category without marks writes no file, or one that an import refuses.
      if (first.empty() || window.CDMarks().ViewCount() == 0) continue;
      window.SelectCategoryById(target);
      // Remembered so that the loop below can undo back to here: the import is taken out and the
      // target is empty again for the next category.
      const int steps = window.History().UndoCount();
      window.ImportFile((root_.path() / "first").string(), importFormat);
      EXPECT_EQ(exported("second"), first) << "category " << id;
      ++compared;
      while (window.History().UndoCount() > steps) window.Undo();
    }
  }
  // Skipped categories compare nothing, so this makes sure that at least ten round trips, over
  // both formats together, did take place.
  EXPECT_GE(compared, 10);
}

// However many icons an archive packs, the project's icons stay within what opening it
// accepts once decoded.
TEST_F(ImportFileTest, PackedIconsStopBeforeTheProjectCouldNoLongerOpen) {
  const std::string packing = (root_.path() / "packing").string();
  fs::create_directories(packing);
  text::WriteFileAtomically(packing + "/doc.kml",
                            "<kml><Placemark><name>A</name><Point><coordinates>1,2"
                            "</coordinates></Point></Placemark></kml>");
  const size_t side = kLargestIconSide;
  text::WriteFileAtomically(packing + "/big.png",
                            EncodePng(RgbaImage{uint32_t(side), uint32_t(side),
                                                std::vector<uint8_t>(side * side * 4, 7)}));
  // 256 MiB over 4 MiB makes 64. The archive packs 65, but Pier.png already takes 4 bytes, so 63
  // go in, two are refused, and the project ends with 64 icons.
  const size_t fit = kIconFolderBytes / (side * side * 4);
  const std::string kmz = (root_.path() / "many.kmz").string();
  const std::string zip = "cd '" + packing +
                          "' && python3 -c \"import zipfile; z=zipfile.ZipFile('" + kmz +
                          "','w'); z.write('doc.kml'); [z.write('big.png', 'i%03d.png' % i) " +
                          "for i in range(" + std::to_string(fit + 1) + ")]\"";
  ASSERT_EQ(std::system(zip.c_str()), 0);

  window_.SelectCategoryById(3);
  const CatalogueWindow::ImportReport report = window_.ImportFile(kmz, FormatId::Kmz);
  ASSERT_EQ(report.warnings.size(), 2u);  // Pier.png leaves room for all but two
  for (const std::string& warning : text::EnglishTexts(report.warnings)) {
    EXPECT_NE(warning.find("was not added: the project's icons would take more than 256 MiB"),
              std::string::npos)
        << warning;
  }
  // Opening has to accept what the import left in the folder; one more large icon would go over
  // the limit.
  window_.OpenProject(dir_);
  EXPECT_EQ(window_.Icons().Count(), static_cast<int>(fit));
}

TEST_F(ImportFileTest, ACategoryStillBeingTypedIsPostedAndTakesTheMarks) {
  auto& cats = window_.CDCats();
  cats.InsertRecord();
  // Left unposted: the import has to post the record itself before a mark can be filed under its
  // id.
  cats.FieldAt(1).SetTextValue("Typed");
  const std::string kml = Write("in.kml",
                                "<kml><Placemark><name>A</name><Point><coordinates>1,2"
                                "</coordinates></Point></Placemark></kml>");
  EXPECT_EQ(window_.ImportFile(kml, FormatId::Kml).imported, 1);
  EXPECT_EQ(cats.State(), recordset::TableState::Browse);
  EXPECT_EQ(cats.FieldAt(1).TextValue(), "Typed");
  ASSERT_EQ(window_.CDMarks().ViewCount(), 1);
  // The cursor still stands on the typed category, so its id is the one the mark must carry.
  EXPECT_EQ(window_.CDMarks().FieldNamed("categoryid").IntegerValue(),
            cats.FieldNamed("id").IntegerValue());
}

}  // namespace
}  // namespace orvenna::catalogue
