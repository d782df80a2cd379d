// Opening, saving and backing up a project folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Icons.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;
using testing::CategoryRow;
using testing::MarkRow;
using testing::Points;
using testing::ReadFile;

const std::string kLakes = "\xCE\xE7\xB8\xF0\xE0";  // "Озёра" in Windows-1251
const std::string kHouse = "\xC4\xEE\xEC";          // "Дом"

// A window on a temporary folder that holds one or more project directories.
class ProjectTest : public ::testing::Test {
 protected:
  // Dir() uses root_ and the window takes prompter_, so both must stay declared before window_.
  // The program folder is only named here, not created.
  ProjectTest() : window_(std::make_unique<CatalogueWindow>(prompter_, Dir("program"))) {}
  // The armed failure is shared by all file operations in the process. A test that stops early
  // would otherwise hand it on to the next one.
  ~ProjectTest() override { text::testing::FailNthFileOperation(0, 0); }

  std::string Dir(const std::string& name) const { return (root_.path() / name).string(); }

  // Categories 1 "Fuel & food", 2 "Озёра", 3 "Empty"; marks 5 (category 1), 17 and 40
  // (category 2). Returns the directory without a trailing '/'.
  std::string MakeProject(const std::string& name,
                          const std::string& firstCategory = "Fuel & food") {
    // Calling this again with the same name rewrites both tables. Tests with two projects pass
    // firstCategory to tell whose data a window shows. The next free ids are 4 and 41.
    const std::string dir = Dir(name);
    fs::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml",
                        testing::Categories({{1, firstCategory}, {2, kLakes}, {3, "Empty"}}, 4));
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})},
                        {17, kHouse, 2, Points({{30.1, 59.9}, {30.2, 59.95}})},
                        {40, "Lake", 2, Points({{29.9, 60.1}, {29.95, 60.1}, {29.9, 60.1}})}},
                       41));
    return dir;
  }

  // The icon folder appears with the first icon, so a project that never gets one has no
  // MarksIcons folder at all.
  void PutIcon(const std::string& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir + "/MarksIcons");
    text::WriteFileAtomically(dir + "/MarksIcons/" + name, bytes);
  }
  static std::string SomePng() { return EncodePng(RgbaImage{1, 1, {1, 2, 3, 4}}); }

  std::string CategoryName() const { return window_->CDCats().FieldNamed("name").TextValue(); }
  // Edits the row under the cursor, which is category 1 after an open, and posts it, so that it
  // counts as one pending change.
  void RenameCategory(const std::string& name) {
    window_->CDCats().EditRecord();
    window_->CDCats().FieldNamed("name").SetTextValue(name);
    window_->CDCats().PostRecord();
  }
  // Counts logged changes in both tables. A renumbering of the marks is not among them; HasChanges
  // covers that.
  int Pending() const {
    return window_->CDCats().PendingChangeCount() + window_->CDMarks().PendingChangeCount();
  }

  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  std::unique_ptr<CatalogueWindow> window_;
};

TEST_F(ProjectTest, FreshWindowHoldsNothingAndSavesNothing) {
  EXPECT_EQ(window_->Caption(), "Edit Marks");
  EXPECT_EQ(window_->ProjectDir(), "");
  // No table is open, yet the read returns empty values and does not throw.
  marks::MarkValues mark = window_->ReadCurrentMark();
  EXPECT_EQ(mark.name, "");
  EXPECT_EQ(mark.color1, 0);
  EXPECT_TRUE(mark.points.empty());

  EXPECT_FALSE(window_->SaveProject());
  // canClose starts as true, as CloseQuery only has to clear it when the window must stay open.
  bool canClose = true;
  window_->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(prompter_.messages.empty());
  EXPECT_TRUE(prompter_.questions.empty());
  EXPECT_FALSE(fs::exists(Dir("program")));
}

TEST_F(ProjectTest, ProjectDirIsAbsoluteNormalisedWithOneSeparator) {
  const std::string dir = MakeProject("p");
  const std::string relative = fs::relative(dir, fs::current_path()).string();
  // The fourth form passes through "x", which does not exist, so it can only be resolved as text.
  // All of them must end up as the same path with one '/' at the end.
  for (const std::string& given : {dir, dir + "/", dir + "//", dir + "/./x/..//", relative}) {
    SCOPED_TRACE(given);
    window_->OpenProject(given);
    EXPECT_EQ(window_->ProjectDir(), dir + "/");
    EXPECT_EQ(window_->Caption(), "Project :" + dir + "/");
  }
}

TEST_F(ProjectTest, OpensTheTablesOnTheFirstCategory) {
  window_->OpenProject(MakeProject("p"));
  EXPECT_EQ(window_->CDCats().ViewCount(), 3);
  EXPECT_EQ(CategoryName(), "Fuel & food");
  // The marks view follows the category cursor: one mark in category 1, then two in category 2 and
  // none in category 3 as the cursor moves down.
  ASSERT_EQ(window_->CDMarks().ViewCount(), 1);
  marks::MarkValues mark = window_->ReadCurrentMark();
  EXPECT_EQ(mark.name, "Pier");
  // MakeProject gives no description, icon or colours; these are the values testing::Marks fills
  // in.
  EXPECT_EQ(mark.description, "first\r\nsecond");
  EXPECT_EQ(mark.iconName, "pier.png");
  EXPECT_EQ(mark.color1, 255);
  EXPECT_EQ(mark.color2, 65280);
  ASSERT_EQ(mark.points.size(), 1u);
  EXPECT_EQ(mark.points[0].lon.ToDouble(), 30.5);
  EXPECT_EQ(mark.points[0].lat.ToDouble(), 60.0);

  window_->CDCats().MoveRows(1);
  EXPECT_EQ(window_->CDMarks().ViewCount(), 2);
  window_->CDCats().MoveRows(1);
  EXPECT_EQ(window_->CDMarks().ViewCount(), 0);
  mark = window_->ReadCurrentMark();  // no current mark: empty values, no error
  EXPECT_EQ(mark.name, "");
  EXPECT_EQ(mark.iconName, "");
  EXPECT_TRUE(mark.points.empty());
}

TEST_F(ProjectTest, ReadCurrentMarkTakesWholeElementsOnly) {
  const std::string dir = Dir("p");
  fs::create_directories(dir);
  testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "All"}}, 2));
  // One point takes 24 bytes, so the two make 48. Cut to 23 bytes the text holds no whole point,
  // cut to 47 it holds one, and at 48 both. The remainder is dropped without an error.
  const std::string two = Points({{30.25, 59.5}, {-0.1, 1e-3}}, 0xA1B2C3D4);
  testing::WriteTable(dir + "/marks.sml",
                      testing::Marks({{1, "m0", 1, ""},
                                      {2, "m23", 1, two.substr(0, 23)},
                                      {3, "m47", 1, two.substr(0, 47), std::nullopt},
                                      {4, "m48", 1, two}},
                                     5));
  window_->OpenProject(dir);
  std::map<std::string, marks::MarkValues> byName;
  auto& marks = window_->CDMarks();
  // ReadCurrentMark reads the row under the cursor, so the table is walked to collect all four
  // marks by name.
  for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) {
    marks::MarkValues mark = window_->ReadCurrentMark();
    byName[mark.name] = mark;
  }
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["m0"].points.size(), 0u);
  EXPECT_EQ(byName["m23"].points.size(), 0u);
  EXPECT_EQ(byName["m47"].points.size(), 1u);
  EXPECT_EQ(byName["m47"].color1, 0);  // empty colour
  ASSERT_EQ(byName["m48"].points.size(), 2u);
  EXPECT_EQ(byName["m48"].points[1].lon.ToDouble(), -0.1);
  EXPECT_EQ(byName["m48"].points[1].lat.ToDouble(), 1e-3);
  // The last point carries 0xA1B2C3D4 in its reserved bytes, lowest byte first. They must survive
  // the read, because they belong to the stored element.
  const uint8_t tail[] = {0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::memcmp(byName["m48"].points[1].reserved, tail, 4), 0);

  // The parts a waypoint line uses: the same name, description and first point, nothing else.
  for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) {
    // This is the free function, which takes the table and the wanted parts; the window's method
    // of the same name returned the whole marks above.
    const marks::MarkValues part =
        catalogue::ReadCurrentMark(marks, marks::MarkParts::NameDescriptionFirstPoint);
    const marks::MarkValues& whole = byName[part.name];
    SCOPED_TRACE(part.name);
    EXPECT_EQ(part.description, whole.description);
    EXPECT_EQ(part.iconName, "");
    EXPECT_EQ(part.color1, 0);
    // At most one point is read: m48 has two and gives one, m47 gives its one, m0 and m23 give
    // none.
    ASSERT_EQ(part.points.size(), std::min<size_t>(whole.points.size(), 1));
    if (!part.points.empty()) {
      // Compared byte by byte, so the reserved bytes count as well as the coordinates.
      EXPECT_EQ(std::memcmp(&part.points[0], &whole.points[0], sizeof(marks::TMarkPoint)), 0);
    }
  }
}

TEST_F(ProjectTest, AnOpenThatFailsAnywhereLeavesTheWindowAsItWas) {
  // spoil gets the directory of a complete project b and breaks one thing in it, so each failure
  // has a single cause.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
  };
  // A PNG starts with an 8-byte signature and a 25-byte header chunk. Cut to 30 bytes, the icon
  // ends inside that header and cannot be decoded.
  const Case cases[] = {
      {"icon that does not decode",
       [&](const std::string& b) { PutIcon(b, "b.png", SomePng().substr(0, 30)); }},
      {"no categories file", [](const std::string& b) { fs::remove(b + "/Categorymarks.sml"); }},
      {"no marks file", [](const std::string& b) { fs::remove(b + "/marks.sml"); }},
      {"marks not a datapacket",
       [](const std::string& b) { text::WriteFileAtomically(b + "/marks.sml", "<DATAPACKET"); }},
      {"marks without their category column",
       [](const std::string& b) {
         // The last column is the mark's category. Under another name the file still parses, so
         // this open fails later than the one with a broken packet.
         recordset::StoredTable marks = testing::Marks({{5, "Pier", 1, ""}}, 6);
         marks.columns.back().name = "category";
         testing::WriteTable(b + "/marks.sml", marks);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's name is part of both directory names, so each case starts from fresh folders.
    const std::string a = MakeProject(std::string("a ") + c.what, "From a");
    PutIcon(a, "pier.png", SomePng());
    window_->OpenProject(a);
    // A pending edit in a shows whether the failed open replaced or reloaded its tables.
    RenameCategory("Edited in a");
    const std::string b = MakeProject(std::string("b ") + c.what, "From b");
    PutIcon(b, "a.png", SomePng());
    // With good icons on both sides of the broken "b.png", an icon list that is filled in place
    // would show some of b's icons after the failure.
    PutIcon(b, "c.png", SomePng());
    c.spoil(b);
    EXPECT_ANY_THROW(window_->OpenProject(b));
    EXPECT_EQ(window_->Caption(), "Project :" + a + "/");
    // The one icon is a's pier.png; none of b's icons got in.
    EXPECT_EQ(window_->Icons().Count(), 1);
    EXPECT_EQ(CategoryName(), "Edited in a");
    EXPECT_EQ(window_->CDMarks().ViewCount(), 1);
    EXPECT_EQ(Pending(), 1);
    // If the window had taken b's directory but kept a's tables, this save would overwrite b's
    // files with a's data.
    ASSERT_TRUE(window_->SaveProject());  // into a, where the changes belong
    EXPECT_NE(ReadFile(a + "/Categorymarks.sml").find("Edited in a"), std::string::npos);
    EXPECT_FALSE(fs::exists(b + "/Categorymarks.~sml"));
  }

  // The same rule for a window that never had a project: it stays closed, keeps its first caption
  // and has nothing to save.
  CatalogueWindow fresh(prompter_, Dir("program"));
  EXPECT_THROW(fresh.OpenProject(Dir("nowhere")), text::FileError);
  EXPECT_EQ(fresh.Caption(), "Edit Marks");
  EXPECT_FALSE(fresh.CDCats().Active());
  EXPECT_FALSE(fresh.SaveProject());
}

TEST_F(ProjectTest, UnreadableOrEmptyTableFiles) {
  const std::string dir = MakeProject("p");
  fs::remove(dir + "/marks.sml");
  // A directory can be opened for reading but not read, so the error is the system's "Is a
  // directory" and not that of a missing file.
  fs::create_directory(dir + "/marks.sml");
  try {
    window_->OpenProject(dir);
    FAIL() << "opened";
  } catch (const text::FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir + "/marks.sml\". Is a directory");
  }

  const std::string empty = MakeProject("empty");
  // An empty file is readable, so the failure comes from the table, which finds no data, and not
  // from the file. That is why the message names CDCats.
  text::WriteFileAtomically(empty + "/Categorymarks.sml", "");
  // A new window holds no categories from an earlier open that could take the place of the empty
  // file.
  CatalogueWindow fresh(prompter_, Dir("program"));
  try {
    fresh.OpenProject(empty);
    FAIL() << "opened";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "CDCats: Missing data provider or data packet");
  }
  EXPECT_FALSE(fresh.CDCats().Active());
}

TEST_F(ProjectTest, EmptyTableFileReopensWhatTheTableHeldFromTheSameFolderOnly) {
  const std::string a = MakeProject("a", "From a");
  window_->OpenProject(a);
  RenameCategory("Edited");
  const std::string b = MakeProject("b", "From b");
  // A table can reopen on the data it already holds when its file is empty. Here that data belongs
  // to another folder, so the open must fail.
  text::WriteFileAtomically(b + "/Categorymarks.sml", "");
  try {
    window_->OpenProject(b);  // a's categories must never be taken for b's
    FAIL() << "opened";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CDCats: Missing data provider or data packet");
  }
  EXPECT_EQ(window_->ProjectDir(), a + "/");
  EXPECT_EQ(Pending(), 1);
  // The empty file is as it was: nothing of a's categories was written to b.
  EXPECT_EQ(ReadFile(b + "/Categorymarks.sml"), "");

  // The same folder again: the categories reopen on what they held, changes and all.
  text::WriteFileAtomically(a + "/Categorymarks.sml", "");
  window_->OpenProject(a);
  // The edit is in the reopened table, and the count below shows it is still a logged change and
  // not part of the loaded data.
  EXPECT_NE(datapacket::PacketText(window_->CDCats()).find("Edited"), std::string::npos);
  EXPECT_EQ(Pending(), 1);
  ASSERT_TRUE(window_->SaveProject());
  EXPECT_NE(ReadFile(a + "/Categorymarks.sml").find("Edited"), std::string::npos);
  // The backup copies the file as it was on disk, which is empty here, and not what the table
  // held.
  EXPECT_EQ(ReadFile(a + "/Categorymarks.~sml"), "");
}

TEST_F(ProjectTest, ProjectWithoutIconFolderOpensAndReplacesTheOldIcons) {
  const std::string a = MakeProject("a");
  PutIcon(a, "Pier.PNG", SomePng());
  window_->OpenProject(a);
  // The file is "Pier.PNG" and is found as "pier.png", so the case of letters does not matter in
  // the lookup.
  EXPECT_EQ(window_->Icons().IndexOf("pier.png"), 0);
  // A missing icon folder is no error but means no icons, so the list of the previous project has
  // to be emptied.
  window_->OpenProject(MakeProject("b"));
  EXPECT_EQ(window_->Icons().Count(), 0);
  EXPECT_EQ(window_->CDCats().ViewCount(), 3);
}

TEST_F(ProjectTest, SaveBacksUpTheFilesThenWritesMergedTables) {
  const std::string dir = MakeProject("p");
  const std::string catsBefore = ReadFile(dir + "/Categorymarks.sml");
  const std::string marksBefore = ReadFile(dir + "/marks.sml");
  window_->OpenProject(dir);
  RenameCategory("Renamed");
  auto& marks = window_->CDMarks();
  // The new mark takes the next free id, 41, and moves the counter on to 42. Both numbers are
  // checked in the saved text below.
  marks.InsertRecord();
  marks.FieldNamed("name").SetTextValue("New mark");
  marks.PostRecord();
  // One renamed category and one inserted mark.
  ASSERT_EQ(Pending(), 2);

  ASSERT_TRUE(window_->SaveProject());
  EXPECT_EQ(Pending(), 0);
  // The backups hold the bytes from before the save, not a rewritten form of the old tables.
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.~sml"), catsBefore);
  EXPECT_EQ(ReadFile(dir + "/marks.~sml"), marksBefore);
  const std::string catsAfter = ReadFile(dir + "/Categorymarks.sml");
  const std::string marksAfter = ReadFile(dir + "/marks.sml");
  // Exactly what a save of the merged tables writes: no row states and no change log.
  EXPECT_EQ(catsAfter, datapacket::MergedPacketText(window_->CDCats()));
  EXPECT_EQ(marksAfter, datapacket::MergedPacketText(window_->CDMarks()));
  EXPECT_EQ(marksAfter.find("RowState"), std::string::npos);
  EXPECT_EQ(marksAfter.find("CHANGE_LOG"), std::string::npos);
  EXPECT_NE(marksAfter.find(R"(id="41" name="New mark")"), std::string::npos);
  EXPECT_NE(marksAfter.find(R"(AUTOINCVALUE="42")"), std::string::npos);

  // A second save backs up the first save's output.
  RenameCategory("Again");
  // Only a category changed this time, yet marks.sml is backed up as well: a save handles the two
  // files as a pair.
  ASSERT_TRUE(window_->SaveProject());
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.~sml"), catsAfter);
  EXPECT_EQ(ReadFile(dir + "/marks.~sml"), marksAfter);

  // An edited record follows the unedited ones once merged.
  CatalogueWindow other(prompter_, Dir("program"));
  other.OpenProject(dir);
  // The saves left the categories in the order 2, 3, 1, so the edited one is two rows below the
  // first.
  other.CDCats().MoveRows(2);
  EXPECT_EQ(other.CDCats().FieldNamed("id").IntegerValue(), 1);
  EXPECT_EQ(other.CDCats().FieldNamed("name").TextValue(), "Again");
}

TEST_F(ProjectTest, PathWithBlanksAndCyrillicLetters) {
  // The folder name is UTF-8 while the table text is Windows-1251; neither may be converted into
  // the other on the way.
  const std::string dir = MakeProject("Мой проект 2");
  window_->OpenProject(dir);
  RenameCategory(kLakes);
  ASSERT_TRUE(window_->SaveProject());
  CatalogueWindow other(prompter_, Dir("program"));
  other.OpenProject(dir + "/");
  EXPECT_EQ(other.ProjectDir(), dir + "/");
  // The renamed category 1 was merged behind 2 and 3, so it is now the third row.
  other.CDCats().MoveRows(2);
  EXPECT_EQ(other.CDCats().FieldNamed("name").TextValue(), kLakes);
  EXPECT_TRUE(fs::exists(dir + "/marks.~sml"));
}

TEST_F(ProjectTest, ReadOnlyBackupStopsTheSave) {
  const std::string dir = MakeProject("p");
  window_->OpenProject(dir);
  RenameCategory("Renamed");
  const std::string cats = ReadFile(dir + "/Categorymarks.sml");
  const std::string marks = ReadFile(dir + "/marks.sml");

  text::WriteFileAtomically(dir + "/Categorymarks.~sml", "old backup");
  ::chmod((dir + "/Categorymarks.~sml").c_str(), 0444);
  // The backup of the categories fails first, so marks.~sml is not even started and neither table
  // file is touched.
  EXPECT_FALSE(window_->SaveProject());
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Create Backup File Error"});
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.~sml"), "old backup");
  EXPECT_FALSE(fs::exists(dir + "/marks.~sml"));
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.sml"), cats);
  // The change is still pending, so the user can save again once the backup can be written.
  EXPECT_EQ(Pending(), 1);

  // When the second copy fails the first backup has been replaced, and nothing else.
  ::chmod((dir + "/Categorymarks.~sml").c_str(), 0644);
  text::WriteFileAtomically(dir + "/marks.~sml", "old backup");
  ::chmod((dir + "/marks.~sml").c_str(), 0444);
  EXPECT_FALSE(window_->SaveProject());
  EXPECT_EQ(prompter_.messages.size(), 2u);
  // The first copy went through this time. It equals the current file, because the table itself
  // was not written.
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.~sml"), cats);
  EXPECT_EQ(ReadFile(dir + "/marks.~sml"), "old backup");
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.sml"), cats);
  EXPECT_EQ(ReadFile(dir + "/marks.sml"), marks);
  EXPECT_EQ(Pending(), 1);
}

TEST_F(ProjectTest, LinkedTableFilesAreSavedThroughTheirLinks) {
  const std::string real = MakeProject("real");
  const std::string dir = Dir("p");
  fs::create_directories(dir);
  // One link is relative, resolved from the folder it lies in, and the other is absolute, so both
  // ways of finding the target are covered.
  fs::create_symlink("../real/Categorymarks.sml", dir + "/Categorymarks.sml");
  fs::create_symlink(real + "/marks.sml", dir + "/marks.sml");
  const std::string catsBefore = ReadFile(real + "/Categorymarks.sml");
  const std::string marksBefore = ReadFile(real + "/marks.sml");
  window_->OpenProject(dir);
  RenameCategory("Renamed");
  ASSERT_TRUE(window_->SaveProject());
  // Renaming a new file onto the link's own path would replace the link and leave the real file
  // old. The save has to rename onto the target.
  for (const char* name : {"/Categorymarks.sml", "/marks.sml"}) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir + name))) << name;
  }
  // The backups are plain files beside the links, not new links and not files in the real folder.
  for (const char* name : {"/Categorymarks.~sml", "/marks.~sml"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + name))) << name;
  }
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.~sml"), catsBefore);
  EXPECT_EQ(ReadFile(dir + "/marks.~sml"), marksBefore);
  EXPECT_NE(ReadFile(real + "/Categorymarks.sml"), catsBefore);
  // Reading through the link and reading the target give the same bytes, so the new text reached
  // the real file.
  EXPECT_EQ(ReadFile(real + "/Categorymarks.sml"), ReadFile(dir + "/Categorymarks.sml"));
}

TEST_F(ProjectTest, ReadOnlyTableFileIsNotReplaced) {
  const std::string dir = MakeProject("p");
  window_->OpenProject(dir);
  RenameCategory("Renamed");
  const std::string cats = ReadFile(dir + "/Categorymarks.sml");
  ::chmod((dir + "/Categorymarks.sml").c_str(), 0444);
  // Renaming over a file needs write permission only for its folder, so a plain rename would
  // replace this read-only file. Its own permission has to count as well. The failure is thrown
  // here, whereas a failed backup shows a message and returns false.
  try {
    window_->SaveProject();
    FAIL() << "saved over a read-only file";
  } catch (const text::FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + dir + "/Categorymarks.sml\". Permission denied");
  }
  EXPECT_EQ(ReadFile(dir + "/Categorymarks.sml"), cats);
  EXPECT_EQ(Pending(), 1);
}

TEST_F(ProjectTest, FailedWritesKeepTheFilesWholeAndTheChangesPending) {
  const std::string dir = MakeProject("p");
  window_->OpenProject(dir);
  RenameCategory("Renamed");
  // Both tables are changed, so old and new content can be told apart in each file, and two
  // changes must stay pending after each failure.
  window_->CDMarks().EditRecord();
  window_->CDMarks().FieldNamed("name").SetTextValue("Renamed mark");
  window_->CDMarks().PostRecord();
  const std::string oldCats = ReadFile(dir + "/Categorymarks.sml");
  const std::string oldMarks = ReadFile(dir + "/marks.sml");

  // What one failed save left behind. Either backupMessage or error tells how the failure was
  // reported.
  struct Outcome {
    bool backupMessage = false;
    std::string error;
    std::string cats, marks;
    int pending;
  };
  std::vector<Outcome> outcomes;
  // Round n lets the nth file operation of a save fail. A failed save keeps its changes, so the
  // next round repeats the same save and gets one operation further. Once n is past the last
  // operation the save succeeds and the loop ends; 50 is only an upper limit.
  for (int n = 1; n < 50; ++n) {
    // The prompter keeps the messages of all rounds, so a new one shows only as growth of the
    // list.
    const size_t messages = prompter_.messages.size();
    text::testing::FailNthFileOperation(n, ENOSPC);
    Outcome outcome;
    bool saved = false;
    try {
      saved = window_->SaveProject();
    } catch (const text::FileError& e) {
      outcome.error = e.what();
    }
    // Disarmed before anything else, so that the failure cannot hit the reads below or the next
    // round.
    text::testing::FailNthFileOperation(0, 0);
    if (saved) break;
    outcome.backupMessage = prompter_.messages.size() > messages;
    outcome.cats = ReadFile(dir + "/Categorymarks.sml");
    outcome.marks = ReadFile(dir + "/marks.sml");
    outcome.pending = Pending();
    outcomes.push_back(outcome);
  }
  // Nothing pending means that the loop ended with a successful save and not at its limit.
  ASSERT_EQ(Pending(), 0) << "no save succeeded";
  const std::string newCats = ReadFile(dir + "/Categorymarks.sml");
  const std::string newMarks = ReadFile(dir + "/marks.sml");
  // Two backups; two table files, each made, written, synced and renamed.
  ASSERT_GE(outcomes.size(), 10u);
  bool sawWriteError = false;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    // Rounds count from 1 and the vector from 0, so outcome 0 belongs to operation 1.
    SCOPED_TRACE("failing operation " + std::to_string(i + 1));
    const Outcome& o = outcomes[i];
    EXPECT_EQ(o.pending, 2);
    // Each failure is reported in exactly one way: a message without an exception, or an exception
    // without a message.
    EXPECT_NE(o.backupMessage, !o.error.empty());
    if (o.backupMessage) {
      EXPECT_EQ(o.cats, oldCats);
      EXPECT_EQ(o.marks, oldMarks);
    } else {
      sawWriteError = true;
      EXPECT_TRUE(o.error == "Cannot create file \"" + dir +
                                 "/Categorymarks.sml\". No space left on device" ||
                  o.error ==
                      "Cannot create file \"" + dir + "/marks.sml\". No space left on device")
          << o.error;
      // Never new categories beside old marks.
      EXPECT_EQ(o.cats, oldCats);
      // This holds for the last failing operation too, when the categories were already dealt
      // with: the two files change together or not at all.
      EXPECT_EQ(o.marks, oldMarks);
    }
  }
  // Without this the test would also pass if every failure had hit a backup and none a table file.
  EXPECT_TRUE(sawWriteError);
  // Temporary files of failed rounds must be gone as well, since the loop failed many times in
  // this one folder.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
  // If the save had written the same bytes as before, the comparisons with the old content above
  // would prove nothing.
  EXPECT_NE(newCats, oldCats);
}

TEST_F(ProjectTest, ReadOnlyProjectFolderShowsTheBackupError) {
  const std::string dir = MakeProject("p");
  window_->OpenProject(dir);
  // The first operation of a save belongs to the backup of the categories. Failing it with EROFS
  // acts like a read-only folder without having to mount one.
  text::testing::FailNthFileOperation(1, EROFS);
  EXPECT_FALSE(window_->SaveProject());
  EXPECT_EQ(prompter_.messages, std::vector<std::string>{"Create Backup File Error"});
  EXPECT_FALSE(fs::exists(dir + "/Categorymarks.~sml"));
}

// Each case opens its own project, changes it or not, and closes with a scripted answer; the last
// two fields say whether the window may close and whether the file changed.
TEST_F(ProjectTest, CloseQuestion) {
  struct Case {
    const char* what;
    bool change;
    std::optional<catalogue::Answer> answer;  // none: no question expected
    bool readOnlyBackup;
    bool canClose;
    bool saved;
  };
  const Case cases[] = {
      {"no changes", false, std::nullopt, false, true, false},
      {"cancel", true, catalogue::Answer::Cancel, false, false, false},
      {"no", true, catalogue::Answer::No, false, true, false},
      {"yes", true, catalogue::Answer::Yes, false, true, true},
      // The user asked to save: a save that stopped at its backup keeps the window open.
      {"yes, backup fails", true, catalogue::Answer::Yes, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The prompter is assigned and not replaced, so the window goes on using the same object, now
    // with empty lists.
    prompter_ = testsupport::ScriptedPrompter();
    const std::string dir = MakeProject(c.what);
    // After the "cancel" case a change is still pending. OpenProject drops it without a question;
    // the count of one question below would otherwise be two.
    window_->OpenProject(dir);
    if (c.change) RenameCategory("Changed");  // a category only
    if (c.readOnlyBackup) {
      text::WriteFileAtomically(dir + "/Categorymarks.~sml", "");
      ::chmod((dir + "/Categorymarks.~sml").c_str(), 0444);
    }
    // Read after the setup, so a difference later can only come from the save.
    const std::string before = ReadFile(dir + "/Categorymarks.sml");
    if (c.answer) prompter_.answers.push_back(*c.answer);
    bool canClose = true;
    window_->CloseQuery(canClose);
    EXPECT_EQ(prompter_.questions.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(prompter_.questions[0], "Have changes...|Save Changes?");
    }
    EXPECT_EQ(canClose, c.canClose);
    EXPECT_EQ(ReadFile(dir + "/Categorymarks.sml") != before, c.saved);
    // After "no" the window may close although the change is still pending: it is neither saved
    // nor undone.
    EXPECT_EQ(Pending(), c.change && !c.saved ? 1 : 0);
  }
}

TEST_F(ProjectTest, CloseQuestionYesWithFailingWriteKeepsTheWindowOpen) {
  window_->OpenProject(MakeProject("p"));
  RenameCategory("Changed");
  prompter_.answers.push_back(catalogue::Answer::Yes);
  // Operations 1 and 2 are the backups, so the third is the first one for a table file, whose
  // failure is thrown.
  text::testing::FailNthFileOperation(3, ENOSPC);  // past both backups
  bool canClose = true;
  EXPECT_THROW(window_->CloseQuery(canClose), text::FileError);
  // canClose went in as true and the call never returned normally, so it must be cleared before
  // the save starts. A caller that catches the error would otherwise close the window and lose the
  // change.
  EXPECT_FALSE(canClose);
  EXPECT_EQ(Pending(), 1);
}

TEST_F(ProjectTest, ClosingCompletesTheUnpostedEditAndAsksAboutIt) {
  const std::string dir = MakeProject("p");
  window_->OpenProject(dir);
  // The row is edited but not posted, so no change is logged yet. CloseQuery must post it before
  // it looks for changes, or the typed text would be lost without a question.
  window_->CDCats().EditRecord();
  window_->CDCats().FieldNamed("name").SetTextValue("typing");
  prompter_.answers.push_back(catalogue::Answer::Yes);
  bool canClose = true;
  window_->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(prompter_.questions, std::vector<std::string>{"Have changes...|Save Changes?"});
  EXPECT_EQ(window_->CDCats().State(), recordset::TableState::Browse);
  EXPECT_EQ(Pending(), 0);
  EXPECT_NE(ReadFile(dir + "/Categorymarks.sml").find(R"(name="typing")"), std::string::npos);

  // A row that cannot be posted keeps the window open with the row as it was typed.
  recordset::StoredTable cats = testing::Categories({{1, "One"}}, 2);
  // Column 1 is the category's name; with the flag set, a blank name cannot be posted.
  cats.columns[1].attributes |= recordset::kAttrRequired;
  testing::WriteTable(dir + "/Categorymarks.sml", cats);
  window_->OpenProject(dir);
  // The new mark is left unposted as well, so both tables have an open row when the window closes.
  window_->CDMarks().InsertRecord();
  window_->CDMarks().FieldNamed("name").SetTextValue("new mark");
  window_->CDCats().EditRecord();
  window_->CDCats().FieldNamed("name").SetTextValue("");
  prompter_ = testsupport::ScriptedPrompter();
  canClose = true;
  // The error comes from the table engine and passes through CloseQuery. As in a failed save,
  // canClose is cleared before it is thrown.
  EXPECT_THROW(window_->CloseQuery(canClose), recordset::ETableEngineError);
  EXPECT_FALSE(canClose);
  // Posting fails before the question is reached, so the user is not asked about a state that
  // could not be completed.
  EXPECT_TRUE(prompter_.questions.empty());
  EXPECT_EQ(window_->CDCats().State(), recordset::TableState::Edit);
  EXPECT_EQ(window_->CDMarks().PendingChangeCount(), 1);  // the mark was posted first
}

TEST_F(ProjectTest, LoadAsksTheCloseQuestionFirst) {
  const std::string a = MakeProject("a", "From a");
  const std::string b = MakeProject("b", "From b");
  window_->OpenProject(a);
  EXPECT_TRUE(window_->LoadProject(b));  // no changes: no question
  EXPECT_TRUE(prompter_.questions.empty());
  RenameCategory("Edited in b");

  // The answers are used in order: Cancel for the first load of a, No for the second.
  prompter_.answers = {catalogue::Answer::Cancel, catalogue::Answer::No};
  EXPECT_FALSE(window_->LoadProject(a));
  EXPECT_EQ(window_->ProjectDir(), b + "/");
  EXPECT_EQ(CategoryName(), "Edited in b");
  EXPECT_EQ(Pending(), 1);
  // No gives up the edit: the window moves on to a, and b's file, checked at the end, never
  // received it.
  EXPECT_TRUE(window_->LoadProject(a));
  EXPECT_EQ(CategoryName(), "From a");
  EXPECT_EQ(Pending(), 0);
  EXPECT_EQ(prompter_.questions.size(), 2u);
  EXPECT_EQ(ReadFile(b + "/Categorymarks.sml").find("Edited in b"), std::string::npos);
}

TEST_F(ProjectTest, ReindexRenumbersMarksAndCountsAsAChangeUntilSaved) {
  const std::string dir = MakeProject("p");
  const std::string catsText = ReadFile(dir + "/Categorymarks.sml");
  window_->OpenProject(dir);
  // The highlighted mark shows that renumbering drops the selection.
  window_->MarksSelection().SetCurrentSelected(true);
  window_->ReindexMarks();
  EXPECT_EQ(window_->MarksSelection().SelectedCount(), 0);
  EXPECT_FALSE(window_->CDMarks().LinksSuspended());
  // Renumbering writes no change log, so the pending count stays 0. HasChanges has to report it
  // separately, or closing would discard the new ids without asking.
  EXPECT_EQ(Pending(), 0);
  EXPECT_TRUE(window_->HasChanges());
  const std::string text = datapacket::PacketText(window_->CDMarks());
  // The ids 5, 17 and 40 become 0, 1 and 2 in stored order, and the next free id becomes 3. House
  // and Lake are renumbered too, although the cursor is on category 1 and they are not in view.
  EXPECT_NE(text.find(R"(<ROW id="0" name="Pier")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(<ROW id="1" name=")" + kHouse + R"(")"), std::string::npos);
  EXPECT_NE(text.find(R"(<ROW id="2" name="Lake")"), std::string::npos);
  EXPECT_NE(text.find(R"(AUTOINCVALUE="3")"), std::string::npos);
  // The categories keep their ids, so the category numbers in the marks still fit.
  EXPECT_EQ(datapacket::PacketText(window_->CDCats()), catsText);

  // Closing asks; Cancel keeps the renumbering, Yes writes it.
  prompter_.answers = {catalogue::Answer::Cancel, catalogue::Answer::Yes};
  bool canClose = true;
  window_->CloseQuery(canClose);
  EXPECT_FALSE(canClose);
  canClose = true;
  window_->CloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(prompter_.questions.size(), 2u);
  const std::string saved = ReadFile(dir + "/marks.sml");
  EXPECT_NE(saved.find(R"(id="2" name="Lake")"), std::string::npos) << saved;
  // The save clears the renumbering mark as well as the change log.
  EXPECT_FALSE(window_->HasChanges());

  // The next new mark continues the sequence; an open forgets a renumbering.
  auto& marks = window_->CDMarks();
  marks.InsertRecord();
  marks.FieldNamed("name").SetTextValue("next");
  marks.PostRecord();
  // The counter was set to 3 by the renumbering, so the new mark does not repeat an id.
  EXPECT_EQ(marks.FieldNamed("id").IntegerValue(), 3);
  EXPECT_EQ(Pending(), 1);
  // With a logged change present, renumbering asks first, and Yes lets it go on. The insert is
  // still counted as one change afterwards.
  prompter_.answers.push_back(Answer::Yes);  // the insert could be undone
  EXPECT_TRUE(window_->ReindexMarks());
  EXPECT_EQ(Pending(), 1);
  window_->OpenProject(dir);
  EXPECT_FALSE(window_->HasChanges());
}

TEST_F(ProjectTest, ExportsReadTheWindowsCurrentMark) {
  window_->OpenProject(MakeProject("p"));
  // Moves to category 2. The export takes its marks from the window's current category, so House
  // and Lake are written and Pier, in category 1, is not.
  window_->CDCats().MoveRows(1);
  const std::string file = Dir("out.wpt");
  // The scripted file name stands for what the user would choose in the save dialog.
  prompter_.fileNames.push_back(file);
  window_->Exporter().Export(catalogue::ExportScope::Category, catalogue::FormatId::Wpt);
  const std::string text = ReadFile(file);
  // The name is looked for as the same Windows-1251 bytes that the table holds.
  EXPECT_NE(text.find(kHouse), std::string::npos) << text;
  EXPECT_NE(text.find("Lake"), std::string::npos);
  EXPECT_EQ(text.find("Pier"), std::string::npos);
}

TEST_F(ProjectTest, ReindexKeepsBytesNoXmlHoldsAndFailsOnlyWithoutAProject) {
  const std::string dir = MakeProject("p");
  // A control character is stored as it is, though no XML document could hold it.
  testing::WriteTable(dir + "/marks.sml", testing::Marks({{5, "bell\x07", 1, ""}}, 6));
  window_->OpenProject(dir);
  window_->ReindexMarks();
  EXPECT_FALSE(window_->CDMarks().LinksSuspended());
  // The mark had id 5 and now has 0, with the control byte unchanged in its name.
  EXPECT_NE(datapacket::PacketText(window_->CDMarks()).find("<ROW id=\"0\" name=\"bell\x07\""),
            std::string::npos);

  // With no project open there are no marks to renumber, and the call throws. The table must stay
  // closed, and its links must not be left suspended, or a later open would show marks of all
  // categories at once.
  CatalogueWindow fresh(prompter_, Dir("program"));
  try {
    fresh.ReindexMarks();
    FAIL() << "renumbered";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(std::string(e.what()), "Document is empty (line 1)");
  }
  EXPECT_FALSE(fresh.CDMarks().Active());
  EXPECT_FALSE(fresh.CDMarks().LinksSuspended());
}

// Threads share the one heap, so that the address space grows by what is allocated and not by
// a heap reserved for each new thread.
void OneHeap() {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

TEST_F(ProjectTest, RenumberingAndSavingHoldTheTableAndOneTextAtMost) {
  // 800,000 marks without a value (fewer where no bound is held): renumbered, each holds its
  // id and the text triples.
  const std::string dir = MakeProject("p");
  // Takes only the columns from testing::Marks; the records are added by resize, each without a
  // value.
  recordset::StoredTable marks = testing::Marks({}, 1);
  marks.records.resize(testsupport::kMemoryBounded ? 800'000 : 40'000);
  testing::WriteTable(dir + "/marks.sml", marks);
  // Frees the rows once they are on disk, since this test measures memory.
  marks = {};
  const std::string small = MakeProject("small");
  const std::string renumbered = Dir("renumbered");
  // The copy is renumbered for reference, while the project in dir stays as written for the
  // measured run.
  fs::copy(dir, renumbered, fs::copy_options::recursive);
  const std::string program = Dir("program");
  // A first run without a tight limit. It yields the file to compare with and the size of the
  // text, both needed below.
  ASSERT_EQ(testsupport::RunBounded([&] {
              CatalogueWindow window(prompter_, program);
              window.OpenProject(renumbered);
              window.ReindexMarks();
              return std::string(window.SaveProject() ? "saved" : "not saved");
            }),
            "saved");
  const size_t text = fs::file_size(renumbered + "/marks.sml");

  // The renumbered table: what opening it adds, once a first opening has started the threads.
  const std::string table = testsupport::RunBounded([&] {
    // Must come before the window starts its threads, since a heap already reserved for a thread
    // would count as use.
    OneHeap();
    CatalogueWindow window(prompter_, program);
    window.OpenProject(small);
    const size_t before = testsupport::AddressSpaceInUse();
    window.OpenProject(renumbered);
    // The callback can only return a string, so the number of bytes travels as text and is read
    // back with stoull.
    return std::to_string(testsupport::AddressSpaceInUse() - before);
  });
  ASSERT_EQ(
      testsupport::RunBounded([&] {
        OneHeap();
        CatalogueWindow window(prompter_, program);
        window.OpenProject(dir);
        // The table it will hold, its text, and a little more.
        testsupport::BoundFurtherUse(std::stoull(table) + text + text / 8 + (size_t{16} << 20));
        // The limit is the table, the text, an eighth of the text and 16 MiB. For a text of 160
        // MiB the spare part is 20 + 16 = 36 MiB, so a second copy of the text would not fit and
        // the run would fail. The limit is set after the open, so only renumbering and saving are
        // measured.
        window.ReindexMarks();
        return std::string(window.SaveProject() ? "saved" : "not saved");
      }),
      "saved");
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large files on a mismatch.
  EXPECT_TRUE(ReadFile(dir + "/marks.sml") == ReadFile(renumbered + "/marks.sml"));
}

}  // namespace
}  // namespace orvenna::catalogue
