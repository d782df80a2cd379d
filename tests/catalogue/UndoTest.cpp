// Undo and redo of every kind of edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

using recordset::TRecordTable;
using testing::Points;

// What a window's tables hold: their whole stored form, what a save writes, and the count
// of pending changes.
struct Snapshot {
  // cats and marks hold the whole stored form, so two states that look alike in their records but
  // differ in pending changes are unequal.
  std::string cats, marks, savedCats, savedMarks;
  int pending = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Fuel holds Pier and Cafe, Lakes holds House and Lake, and Empty holds nothing. The window opens
// with Fuel and Pier current, and the tests count their moves from there.
class UndoTest : public ::testing::Test {
 protected:
  UndoTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}, {3, "Empty"}}, 4));
    // The 41 after the rows is the next number to give out; the first inserted mark takes it.
    testing::WriteTable(dir + "/marks.sml",
                        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})},
                                        {6, "Cafe", 1, Points({{30.4, 60.1}})},
                                        {17, "House", 2, Points({{30.1, 59.9}, {30.2, 59.95}})},
                                        {40, "Lake", 2, ""}},
                                       41));
    window_.OpenProject(dir);
  }

  TRecordTable& Cats() { return window_.CDCats(); }
  TRecordTable& Marks() { return window_.CDMarks(); }
  UndoHistory& History() { return window_.History(); }

  Snapshot Take() {
    return {datapacket::PacketText(Cats()), datapacket::PacketText(Marks()),
            datapacket::MergedPacketText(Cats()), datapacket::MergedPacketText(Marks()),
            Cats().PendingChangeCount() + Marks().PendingChangeCount()};
  }
  // Values go in as text for integer fields too, such as a category id of "3". The post makes the
  // change one step.
  void Edit(TRecordTable& table, size_t field, const std::string& value) {
    table.EditRecord();
    table.FieldAt(field).SetTextValue(value);
    table.PostRecord();
  }
  std::string MarkName() { return Marks().FieldAt(kMarkName).TextValue(); }
  std::string CategoryName() { return Cats().FieldAt(1).TextValue(); }

  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

// Four steps of different kinds, the delete hitting the record just renamed. Comparing whole
// snapshots shows that undo takes the changes back out of the tables and does not pile reversing
// ones on top.
TEST_F(UndoTest, UndoingEveryStepGivesBackTheOpenedTablesExactly) {
  const Snapshot opened = Take();
  Edit(Marks(), kMarkName, "Pier 2");
  Marks().DeleteRecord();
  Marks().InsertRecord();
  Marks().FieldAt(kMarkName).SetTextValue("New");
  Marks().PostRecord();
  Edit(Cats(), 1, "Fuel and food");
  // The insert and the name typed into it count as one step.
  EXPECT_EQ(History().UndoCount(), 4);
  while (History().CanUndo()) window_.Undo();
  EXPECT_EQ(Take(), opened);
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  // The counter went back too: the next mark gets the number the undone one had.
  Marks().InsertRecord();
  Marks().PostRecord();
  EXPECT_EQ(Marks().FieldAt(kMarkId).IntegerValue(), 41);
}

// Random edits, inserts, deletes, category changes and grouped changes, with undo and redo
// in between, compared at every point with what the tables held after that step.
TEST_F(UndoTest, UndoAndRedoFollowAModelOfTheSteps) {
  // A fixed seed, so that a failing round comes back on the next run.
  std::mt19937 random(11);
  // Gives 0 to n - 1 and needs n of at least 1, hence the view count tested before a mark is
  // picked. Categories need no such test, as no action here deletes one.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // states[i] is what the tables held after i steps, with states[0] as opened. The number of steps
  // to undo is therefore at, and those to redo are states.size() - 1 - at.
  std::vector<Snapshot> states{Take()};
  size_t at = 0;  // the state the tables should hold
  int names = 0;
  for (int round = 0; round < 300; ++round) {
    const int action = pick(10);
    // When nothing can be undone, actions 0 and 1 fall through to redo, and to a new edit if there
    // is nothing to redo either.
    if (action < 2 && at > 0) {
      window_.Undo();
      --at;
    } else if (action < 4 && at + 1 < states.size()) {
      window_.Redo();
      ++at;
    } else {
      Cats().MoveFirst();
      Cats().MoveRows(pick(Cats().ViewCount()));
      if (Marks().ViewCount() > 0) Marks().MoveRows(pick(Marks().ViewCount()));
      const bool hasMark = Marks().ViewCount() > 0;
      // The counter never repeats a name, so a rename is a real change; picking a mark's own
      // category in case 3 is what can leave things as they were.
      const std::string name = "n" + std::to_string(++names);
      switch (pick(6)) {
        case 0:
          if (!hasMark) continue;
          Edit(Marks(), kMarkName, name);
          break;
        case 1:
          Marks().InsertRecord();
          Marks().FieldAt(kMarkName).SetTextValue(name);
          Marks().PostRecord();
          break;
        case 2:
          if (!hasMark) continue;
          Marks().DeleteRecord();
          break;
        case 3:
          if (!hasMark) continue;
          Edit(Marks(), kMarkCategoryId, std::to_string(1 + pick(3)));
          break;
        case 4:
          Edit(Cats(), 1, name);
          break;
        case 5: {
          if (!hasMark) continue;
          // The group lives to the end of this block, which the break leaves, so its three changes
          // are one closed step before the tables are compared.
          UndoHistory::Group group(History());
          Edit(Marks(), kMarkName, name);
          Edit(Cats(), 1, name);
          Marks().DeleteRecord();
          break;
        }
      }
      // A change to the value a field already held is no change, and no step.
      if (Take() == states[at]) continue;
      // A new step drops what could be redone. With at 3 and 6 states, 4 remain, the new one is
      // the fifth and at becomes 4.
      states.resize(at + 1);
      states.push_back(Take());
      ++at;
      ASSERT_EQ(History().RedoCount(), 0);
    }
    ASSERT_EQ(History().UndoCount(), static_cast<int>(at)) << "round " << round;
    ASSERT_EQ(Take(), states[at]) << "round " << round;
  }
}

TEST_F(UndoTest, AGroupIsOneStepAndAPendingEditIsPostedFirst) {
  {
    UndoHistory::Group group(History());
    // The same call twice moves two marks: when Pier leaves the view of Fuel, Cafe becomes
    // current.
    Edit(Marks(), kMarkCategoryId, "3");
    Edit(Marks(), kMarkCategoryId, "3");
  }
  EXPECT_EQ(History().UndoCount(), 1);
  EXPECT_EQ(Marks().ViewCount(), 0);  // category 1 is empty now

  Edit(Cats(), 1, "Fuel!");
  Cats().EditRecord();
  Cats().FieldAt(1).SetTextValue("typed");
  window_.Undo();  // takes back the typing, which it posted as a step
  EXPECT_EQ(CategoryName(), "Fuel!");
  // What was typed is not lost but waits as a step to redo.
  EXPECT_EQ(History().RedoCount(), 1);
  window_.Redo();
  EXPECT_EQ(CategoryName(), "typed");
}

TEST_F(UndoTest, MovesAndCategoryDeletesAreOneStepEach) {
  const Snapshot opened = Take();
  // Rows count from 1, so these are both marks of Fuel.
  window_.SelectMarksByRows({1, 2});
  window_.MoveSelectedMarksToCategory(2);
  EXPECT_EQ(History().UndoCount(), 1);
  window_.Undo();
  EXPECT_EQ(Take(), opened);

  Cats().MoveRows(1);  // Lakes, with two marks
  window_.DeleteCurrentCategory();
  EXPECT_EQ(History().UndoCount(), 1);
  EXPECT_EQ(Cats().ViewCount(), 2);
  // No mark is left without its category.
  for (Cats().MoveFirst(); !Cats().AtEnd(); Cats().MoveNext()) {
    EXPECT_NE(CategoryName(), "Lakes");
  }
  // One entry for each deleted mark, House and Lake; the undone move before has left none behind.
  EXPECT_EQ(Marks().Stored().changeLog.size(), 2u);
  window_.Undo();
  EXPECT_EQ(Take(), opened);
  EXPECT_EQ(CategoryName(), "Lakes");
  EXPECT_EQ(Marks().ViewCount(), 2);
}

// Undo and redo bring the window to the mark they changed: the category cursor goes to the
// category that now holds it, and the mark becomes current. The edit itself leaves the category
// cursor where it was.
TEST_F(UndoTest, TheCursorsFollowTheMarkIntoItsCategory) {
  Marks().MoveRows(1);  // Cafe
  Edit(Marks(), kMarkCategoryId, "2");
  EXPECT_EQ(CategoryName(), "Fuel");
  Cats().MoveRows(2);  // Empty
  window_.Undo();
  EXPECT_EQ(CategoryName(), "Fuel");
  EXPECT_EQ(MarkName(), "Cafe");
  EXPECT_EQ(window_.MarksSelection().SelectedCount(), 1);
  window_.Redo();
  EXPECT_EQ(CategoryName(), "Lakes");
  EXPECT_EQ(MarkName(), "Cafe");

  Marks().DeleteRecord();
  Cats().MoveFirst();
  window_.Undo();
  EXPECT_EQ(CategoryName(), "Lakes");
  EXPECT_EQ(MarkName(), "Cafe");
}

TEST_F(UndoTest, SaveAndReindexEndTheHistoryAndReindexAsksFirst) {
  Edit(Marks(), kMarkName, "Pier 2");
  ASSERT_TRUE(window_.SaveProject());
  EXPECT_FALSE(History().CanUndo());
  EXPECT_FALSE(window_.ReindexMarks() && !prompter_.questions.empty());
  EXPECT_TRUE(prompter_.questions.empty());  // nothing to lose: no question

  // After the undo just a step to redo remains, and even that is enough for ReindexMarks to ask.
  Edit(Marks(), kMarkName, "Pier 3");
  window_.Undo();
  const std::string marks = datapacket::PacketText(Marks());
  prompter_.answers = {Answer::No};
  EXPECT_FALSE(window_.ReindexMarks());
  ASSERT_EQ(prompter_.questions.size(), 1u);
  EXPECT_EQ(prompter_.questions[0], std::string(kReindexCaption) + "|" + kReindexQuestion);
  // A No leaves the table and the history as they were.
  EXPECT_EQ(datapacket::PacketText(Marks()), marks);
  EXPECT_TRUE(History().CanRedo());
  prompter_.answers = {Answer::Yes};
  EXPECT_TRUE(window_.ReindexMarks());
  EXPECT_FALSE(History().CanRedo());

  Edit(Marks(), kMarkName, "Pier 4");
  // Opening a project ends the history too, even when it is the same directory.
  window_.OpenProject((root_.path() / "p").string());
  EXPECT_FALSE(History().CanUndo());
}

// Enough marks per category that the view's order is not the file's, two windows (a copy
// needs its source) and a file to import.
class UndoOrderTest : public ::testing::Test {
 protected:
  UndoOrderTest()
      : window_(prompter_, (root_.path() / "program").string()),
        other_(prompter_, (root_.path() / "program").string()) {
    dir_ = (root_.path() / "p").string();
    std::filesystem::create_directories(dir_);
    testing::WriteTable(dir_ + "/Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}, {3, "Camps"}}, 4));
    std::vector<testing::MarkRow> rows;
    // Since 7 leaves 1 on division by 3, the categories run 1, 2, 3, 1 and so on, and neighbours
    // in the file belong to different categories. Ids run from 10 to 49, and 50 comes next.
    for (int i = 0; i < 40; ++i) {
      rows.push_back(
          {10 + i, "m" + std::to_string(i), 1 + (i * 7) % 3, Points({{30.0 + i / 100.0, 60.0}})});
    }
    testing::WriteTable(dir_ + "/marks.sml", testing::Marks(rows, 50));
    // The bytes as first written, for the comparison after the final save.
    catsFile_ = testing::ReadFile(dir_ + "/Categorymarks.sml");
    marksFile_ = testing::ReadFile(dir_ + "/marks.sml");
    window_.OpenProject(dir_);
    const std::string otherDir = (root_.path() / "q").string();
    std::filesystem::copy(dir_, otherDir);
    other_.OpenProject(otherDir);
  }

  // Every category in its order, each with the ids of its marks in view order.
  std::vector<std::string> Order() {
    std::vector<std::string> lines;
    recordset::TRecordTable& cats = window_.CDCats();
    // The walk moves the category cursor, since ListMarks gives the marks of the current category;
    // the bookmark puts it back so that listing does not disturb the next step.
    const recordset::Bookmark back = cats.CurrentBookmark();
    for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext()) {
      std::string line = cats.FieldAt(0).TextValue() + ":";
      for (const CatalogueWindow::MarkLine& mark : window_.ListMarks()) line += " " + mark.id;
      lines.push_back(line);
    }
    cats.SeekBookmark(back);
    return lines;
  }

  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_, other_;
  std::string dir_, catsFile_, marksFile_;
};

// Ten steps of different kinds, several of which touch more than one record. All are undone,
// redone and undone again, and the order within the categories has to match at both ends: a record
// put back at the end of a view would pass a mere comparison of contents.
TEST_F(UndoOrderTest, UndoingEveryKindOfStepPutsTheRecordsBackWhereTheyStood) {
  const std::vector<std::string> opened = Order();
  recordset::TRecordTable& cats = window_.CDCats();
  recordset::TRecordTable& marks = window_.CDMarks();
  auto edit = [](recordset::TRecordTable& table, size_t field, const std::string& value) {
    table.EditRecord();
    table.FieldAt(field).SetTextValue(value);
    table.PostRecord();
  };
  marks.MoveRows(3);
  edit(marks, kMarkName, "edited");
  marks.InsertRecord();
  marks.FieldAt(kMarkName).SetTextValue("inserted");
  marks.PostRecord();
  marks.MoveFirst();
  marks.MoveRows(5);
  marks.DeleteRecord();
  marks.MoveFirst();
  marks.MoveRows(2);
  window_.MarksSelection().ClearSelection();
  window_.SelectMarksByRows({2, 4, 7});
  window_.MoveSelectedMarksToCategory(1);
  edit(marks, kMarkCategoryId, "3");  // a move of the current mark alone
  other_.SelectMarksByRows({1, 3});
  window_.CopyMarksIntoCategory(other_, 2);
  const std::string gpx = (root_.path() / "in.gpx").string();
  text::WriteFileAtomically(
      gpx,
      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<wpt lat=\"1\" lon=\"2\"><name>a</name></wpt><wpt lat=\"3\" lon=\"4\"><name>b</name></wpt>"
      "</gpx>");
  // Two waypoints come in, yet the import is one step.
  window_.ImportFile(gpx, exchange::FormatId::Gpx);
  cats.MoveFirst();
  cats.MoveRows(1);
  window_.DeleteCurrentCategory();
  edit(cats, 1, "renamed");
  cats.MoveFirst();
  cats.DeleteRecord();  // the first category alone
  ASSERT_EQ(window_.History().UndoCount(), 10);
  const std::vector<std::string> done = Order();

  while (window_.History().CanUndo()) window_.Undo();
  EXPECT_EQ(Order(), opened);
  EXPECT_FALSE(window_.HasChanges());
  while (window_.History().CanRedo()) window_.Redo();
  EXPECT_EQ(Order(), done);
  while (window_.History().CanUndo()) window_.Undo();
  EXPECT_EQ(Order(), opened);

  ASSERT_TRUE(window_.SaveProject());
  // After the last undo a save writes the very bytes the project started with, counters included.
  EXPECT_EQ(testing::ReadFile(dir_ + "/Categorymarks.sml"), catsFile_);
  EXPECT_EQ(testing::ReadFile(dir_ + "/marks.sml"), marksFile_);
}

}  // namespace
}  // namespace orvenna::catalogue
