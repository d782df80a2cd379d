// A window's catalogue changed on disk by another program: reload, merge, keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "orvenna/catalogue/CatalogueFiles.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;
using testing::Points;
using testing::ReadFile;
using testsupport::Answer;

using Names = std::map<int32_t, std::string>;  // id: name

// Reads the stored records and not a view, so marks of every category are included whichever is
// current. Column 0 is the id and column 1 the name. The map orders by id, so two tables compare
// equal whatever the order of their records.
Names NamesIn(const recordset::StoredTable& table) {
  const recordset::RecordLayout layout = table.Layout();
  Names names;
  for (const recordset::StoredRecord& r : table.records) {
    // Records that are no longer live stay in the stored table and must be passed over, or a
    // deleted mark would still be counted.
    if (r.Live()) names[r.values.Int(layout, 0)] = std::string(r.values.Bytes(layout, 1));
  }
  return names;
}

// A window on a catalogue, and another program (a second window) writing the same files.
class DiskChangesTest : public ::testing::Test {
 protected:
  DiskChangesTest()
      : dir_((root_.path() / "p").string() + "/"),
        window_(prompter_, (root_.path() / "program").string()),
        other_(otherPrompter_, (root_.path() / "program").string()) {
    // dir_ ends in a slash, so file names are simply appended to it here and in the tests.
    fs::create_directories(dir_);
    testing::WriteTable(dir_ + "Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}}, 3));
    testing::WriteTable(dir_ + "marks.sml",
                        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})},
                                        {6, "Cafe", 2, Points({{30.4, 60.1}})},
                                        {7, "House", 2, Points({{30.1, 59.9}})}},
                                       8));
    // Only window_ opens the catalogue here. The other window opens it when it saves, so that it
    // starts from the files as they are then.
    window_.OpenProject(dir_);
  }
  // The simulated failure is not part of the fixture and would outlast it. Clearing it here keeps
  // a test that stopped early from affecting the next one.
  ~DiskChangesTest() override { text::testing::FailPermissionChanges(0); }

  // Names the mark with this id in the window's tables and posts it.
  static void Rename(CatalogueWindow& window, int32_t id, const std::string& name) {
    recordset::TRecordTable& marks = window.CDMarks();
    // The marks table shows only the marks of the current category, so both are searched. The
    // window is left in the category where the mark was found: renaming mark 5 leaves it in
    // category 1.
    for (int category : {1, 2}) {
      window.SelectCategoryById(category);
      for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) {
        if (marks.FieldAt(kMarkId).VariantValue().AsInteger() != id) continue;
        marks.EditRecord();
        marks.FieldAt(kMarkName).SetTextValue(name);
        marks.PostRecord();
        // Leaves at once, because the post may have moved the row under the cursor and the walk
        // could not be trusted to go on.
        return;
      }
    }
    // FAIL returns from this helper only. The calling test is marked as failed but runs on.
    FAIL() << "no mark " << id;
  }
  // The other program changes the files: a rename and a new mark.
  void OtherSaves(int32_t id, const std::string& name, bool addMark = true) {
    // Opening again on each call makes the other window read the latest files, so its own save is
    // not refused over a change made since its last call.
    other_.OpenProject(dir_);
    Rename(other_, id, name);
    if (addMark) {
      other_.SelectCategoryById(2);
      other_.CDMarks().AppendRecord();
      other_.CDMarks().FieldAt(kMarkName).SetTextValue("Theirs");
      other_.CDMarks().FieldAt(kMarkCategoryId).SetTextValue("2");
      other_.CDMarks().PostRecord();
    }
    // As with FAIL above, a failed save ends only this helper and not the test that called it.
    ASSERT_TRUE(other_.SaveProject());
  }
  Names OnDisk() const { return NamesIn(*datapacket::ReadPacketFile(dir_ + "marks.sml")); }
  Names InWindow() const { return NamesIn(window_.CDMarks().Stored()); }
  // Finds the field by name, so the same helper serves the categories and the marks.
  int32_t CurrentId(const recordset::TRecordTable& table) const {
    return table.FieldNamed("id").VariantValue().AsInteger();
  }

  TempDir root_;
  std::string dir_;
  // Declared before the windows, which are constructed on them and must be destroyed first.
  testsupport::ScriptedPrompter prompter_, otherPrompter_;
  CatalogueWindow window_, other_;
};

TEST_F(DiskChangesTest, SaveNeverReplacesFilesChangedSinceTheyWereReadUntilKeepMine) {
  EXPECT_FALSE(window_.FilesChanged());
  Rename(window_, 5, "Mine");
  OtherSaves(6, "Yours");
  // Taken after the other program's save, so the comparisons below show that the refused save
  // touched neither file.
  const std::string cats = ReadFile(dir_ + "Categorymarks.sml");
  const std::string marks = ReadFile(dir_ + "marks.sml");
  EXPECT_TRUE(window_.FilesChanged());
  try {
    window_.SaveProject();
    FAIL() << "saved";
  } catch (const FilesChangedError& e) {
    EXPECT_EQ(std::string(e.what()), "The files of the catalogue \"" + dir_ +
                                         "\" were changed by another program since this window "
                                         "read them: nothing was saved.");
  }
  EXPECT_EQ(ReadFile(dir_ + "Categorymarks.sml"), cats);
  EXPECT_EQ(ReadFile(dir_ + "marks.sml"), marks);
  // The refused save also leaves the window's own edit pending, so nothing the user did is lost.
  EXPECT_TRUE(window_.HasChanges());

  // Keep Mine covers the change it was chosen for, and no later one.
  window_.KeepMine();
  EXPECT_FALSE(window_.FilesChanged());
  // A second change after Keep Mine, this time a rename without a new mark. It must be refused
  // again.
  OtherSaves(7, "Later", false);
  EXPECT_TRUE(window_.FilesChanged());
  EXPECT_THROW(window_.SaveProject(), FilesChangedError);
  window_.KeepMine();
  EXPECT_TRUE(window_.SaveProject());
  // Keep Mine writes the window's tables whole and merges nothing: "Yours", "Theirs" and "Later"
  // are all gone, and mark 6 is "Cafe" again.
  EXPECT_EQ(OnDisk(), (Names{{5, "Mine"}, {6, "Cafe"}, {7, "House"}}));
  // What was written is what the window read now.
  EXPECT_FALSE(window_.FilesChanged());
  Rename(window_, 6, "Again");
  EXPECT_TRUE(window_.SaveProject());
}

TEST_F(DiskChangesTest, AFileWrittenAgainWithTheSameBytesIsNoChange) {
  const std::string marks = ReadFile(dir_ + "marks.sml");
  // Removing and rewriting gives a new file with the old contents, so a check on the file's time
  // or identity would report a change. Only the bytes may count.
  fs::remove(dir_ + "marks.sml");
  text::WriteFileAtomically(dir_ + "marks.sml", marks);
  EXPECT_FALSE(window_.FilesChanged());
  // One added space is enough to count as a change, even though it adds no record.
  text::WriteFileAtomically(dir_ + "marks.sml", marks + " ");
  EXPECT_TRUE(window_.FilesChanged());
  fs::remove(dir_ + "marks.sml");
  // A file that has gone missing counts as changed too.
  EXPECT_TRUE(window_.FilesChanged());
}

TEST_F(DiskChangesTest, ReloadKeepsTheCategoryAndTheMarkWhereTheyStillAre) {
  window_.SelectCategoryById(2);
  window_.CDMarks().MoveFirst();
  while (CurrentId(window_.CDMarks()) != 7) window_.CDMarks().MoveNext();
  Rename(window_, 5, "Dropped");
  // Rename left the window in category 1 on mark 5, so the category and mark that Reload should
  // return to are set again. The loop below has no end check and relies on mark 7 being in
  // category 2.
  window_.SelectCategoryById(2);
  window_.CDMarks().MoveFirst();
  while (CurrentId(window_.CDMarks()) != 7) window_.CDMarks().MoveNext();
  OtherSaves(6, "Yours");
  window_.ReloadProject();
  EXPECT_FALSE(window_.HasChanges());
  EXPECT_FALSE(window_.FilesChanged());
  // The unsaved "Dropped" is gone and mark 5 has its name from disk, beside the other program's
  // rename and new mark.
  EXPECT_EQ(InWindow(), (Names{{5, "Pier"}, {6, "Yours"}, {7, "House"}, {8, "Theirs"}}));
  EXPECT_EQ(CurrentId(window_.CDCats()), 2);
  EXPECT_EQ(CurrentId(window_.CDMarks()), 7);
  EXPECT_EQ(window_.MarksSelection().SelectedCount(), 1);
}

TEST_F(DiskChangesTest, MergeKeepsBothSidesAndConflictsGoTheWayChosen) {
  struct Case {
    const char* name;
    int32_t theirsRenames;  // the mark the other program renames to "Yours"
    MergeSide chosen;       // for a conflict
    Names merged;
  };
  const Case cases[] = {
      {"other records",
       6,
       MergeSide::Ours,
       {{5, "Mine"}, {6, "Yours"}, {7, "House"}, {8, "New"}, {9, "Theirs"}}},
      {"same field, ours",
       5,
       MergeSide::Ours,
       {{5, "Mine"}, {6, "Cafe"}, {7, "House"}, {8, "New"}, {9, "Theirs"}}},
      {"same field, theirs",
       5,
       MergeSide::Theirs,
       {{5, "Yours"}, {6, "Cafe"}, {7, "House"}, {8, "New"}, {9, "Theirs"}}},
  };
  // Each case ends by saving a merged catalogue, so the original bytes are kept here and put back
  // before the next one.
  const std::string cats = ReadFile(dir_ + "Categorymarks.sml");
  const std::string marks = ReadFile(dir_ + "marks.sml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::WriteFileAtomically(dir_ + "Categorymarks.sml", cats);
    text::WriteFileAtomically(dir_ + "marks.sml", marks);
    // Opened only after the files are restored, so that the originals are what both sides started
    // from.
    window_.OpenProject(dir_);
    Rename(window_, 5, "Mine");
    // A new mark on both sides takes id 8: theirs gets the next free one.
    window_.CDMarks().AppendRecord();
    window_.CDMarks().FieldAt(kMarkName).SetTextValue("New");
    window_.CDMarks().FieldAt(kMarkCategoryId).SetTextValue("1");
    window_.CDMarks().PostRecord();
    OtherSaves(c.theirsRenames, "Yours");

    CatalogueWindow::FilesMerge merge = window_.MergeFiles();
    // The window always renames mark 5, so the sides meet in one field only when the other program
    // renames 5 as well. With 6, both renames are kept and there is nothing to resolve.
    const bool conflict = c.theirsRenames == 5;
    // Stops the test on a wrong count, since the code below reads the first conflict by index.
    ASSERT_EQ(merge.Result().marks.conflicts.size(), conflict ? 1u : 0u);
    if (conflict) {
      EXPECT_EQ(merge.Result().marks.conflicts[0].id, 5);
      EXPECT_EQ(merge.Result().marks.conflicts[0].field, "name");
      merge.Result().marks.Resolve(0, c.chosen);
    }
    // Comes after Resolve, because the merge is moved into the window here and cannot be changed
    // afterwards.
    window_.TakeMerge(std::move(merge));
    EXPECT_EQ(InWindow(), c.merged);
    // The merged result is not on disk yet, so the window has changes to save. The files it merged
    // now count as read, so the save below needs no Keep Mine.
    EXPECT_TRUE(window_.HasChanges());
    EXPECT_FALSE(window_.FilesChanged());
    ASSERT_TRUE(window_.SaveProject());
    EXPECT_EQ(OnDisk(), c.merged);
    EXPECT_FALSE(window_.HasChanges());
  }
}

TEST_F(DiskChangesTest, TheCommandsAskBeforeDroppingChangesAndPutConflictsToTheUser) {
  Rename(window_, 5, "Mine");
  OtherSaves(5, "Yours");
  // Reload drops the window's changes only on Yes.
  prompter_.answers = {Answer::No};
  EXPECT_FALSE(window_.ReloadFiles());
  // The prompter records a question as its title and its text, joined by a bar.
  EXPECT_EQ(prompter_.questions,
            std::vector<std::string>{"Reload|Reload the files and drop this window's changes?"});
  EXPECT_EQ(InWindow().at(5), "Mine");
  // Merge puts the conflict to the user; cancelled, nothing changes.
  EXPECT_FALSE(window_.MergeWithFiles());
  ASSERT_EQ(prompter_.conflictsAsked.size(), 1u);
  ASSERT_EQ(prompter_.conflictsAsked[0].size(), 1u);
  EXPECT_EQ(prompter_.conflictsAsked[0][0].table, "mark");
  EXPECT_EQ(prompter_.conflictsAsked[0][0].ours, "Mine");
  EXPECT_EQ(prompter_.conflictsAsked[0][0].theirs, "Yours");
  EXPECT_EQ(InWindow().at(5), "Mine");
  EXPECT_TRUE(window_.FilesChanged());
  // One list for each time the user is asked, with one side for each conflict in it. Above there
  // was no such list, and the merge was cancelled.
  prompter_.conflictSides = {{MergeSide::Theirs}};
  EXPECT_TRUE(window_.MergeWithFiles());
  // The new mark keeps id 8 here, because this window added none of its own to compete for it.
  EXPECT_EQ(InWindow(), (Names{{5, "Yours"}, {6, "Cafe"}, {7, "House"}, {8, "Theirs"}}));
  EXPECT_FALSE(window_.FilesChanged());
  // Without changes Reload asks nothing.
  ASSERT_TRUE(window_.SaveProject());
  // The earlier question is still recorded and would hide whether Reload asks again.
  prompter_.questions.clear();
  EXPECT_TRUE(window_.ReloadFiles());
  EXPECT_TRUE(prompter_.questions.empty());
}

TEST_F(DiskChangesTest, NoMergeOnceWhatWasReadIsWrittenOverInPlace) {
  Rename(window_, 5, "Mine");
  // Empties the existing file in place instead of putting a new one in its stead, so the contents
  // the window read are lost. A merge needs them to tell which side changed what.
  const int fd = ::open((dir_ + "marks.sml").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  try {
    window_.MergeFiles();
    FAIL() << "merged";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + dir_ +
                  "marks.sml\" as this window read it is no longer at hand: it was "
                  "written over.");
  }
  // The failed merge leaves the window's tables alone, with its unsaved rename still there.
  EXPECT_EQ(InWindow(), (Names{{5, "Mine"}, {6, "Cafe"}, {7, "House"}}));
}

TEST_F(DiskChangesTest, SavesOnAFileSystemThatKeepsNoPermissions) {
  for (int err : {ENOSYS, EPERM, EOPNOTSUPP}) {
    SCOPED_TRACE(err);
    // Removed before each save, so that finding it afterwards proves that this save wrote it.
    fs::remove(dir_ + "marks.~sml");
    text::testing::FailPermissionChanges(err);
    // The name carries the error number, so each pass has a real change to save and a value of its
    // own to find on disk.
    Rename(window_, 5, "Saved " + std::to_string(err));
    EXPECT_TRUE(window_.SaveProject());
    text::testing::FailPermissionChanges(0);
    EXPECT_EQ(OnDisk().at(5), "Saved " + std::to_string(err));
    EXPECT_TRUE(fs::exists(dir_ + "marks.~sml"));
  }
}

// A save hashes its text as it writes it: piece by piece, the hash of the whole bytes, however
// they were cut.
TEST(TextHash, PiecesHashAsTheWholeBytes) {
  std::string bytes(300'000, '\0');
  // 131 and 251 have no common factor, so 251 bytes in a row all differ and a lost, repeated or
  // misplaced piece changes the text. For example, i = 2 gives 262 % 251 = 11.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  // Covers single bytes, pieces that divide the text evenly (240 goes 1250 times) and pieces that
  // leave a short end: 4096 goes 73 times with 992 bytes over. The last size adds everything at
  // once.
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{240}, size_t{4096}, bytes.size()}) {
    SCOPED_TRACE(piece);
    TextHash hash;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      // substr stops at the end of the text, so the last piece may be shorter than the others.
      hash.Add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(hash.Value(), HashBytes(bytes));
  }
  // A hash that was given nothing equals the hash of no bytes, so an empty text needs no special
  // case.
  EXPECT_EQ(TextHash().Value(), HashBytes(""));
}

}  // namespace
}  // namespace orvenna::catalogue
