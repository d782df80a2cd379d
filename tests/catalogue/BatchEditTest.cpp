// Edits of every selected mark at once and what the selected marks share.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::Variant;
using testing::Points;

// Category 1 holds Pier (scale1 5, icon a.png), Trail (7, b.png) and Lake (5, a.png), all
// visible. Posting moves marks in the view, so they are named, not counted.
class BatchEditTest : public ::testing::Test {
 protected:
  BatchEditTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    // The last argument is the next free id, one above the highest in use: 2 here for categories,
    // 8 below for marks.
    testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "Fuel"}}, 2));
    testing::WriteTable(dir + "/marks.sml",
                        testing::Marks({{5, "Pier", 1, Points({{30.5, 60.0}})},
                                        {6, "Trail", 1, Points({{30.1, 59.9}, {30.3, 59.7}})},
                                        {7, "Lake", 1, Points({{29.9, 60.1}})}},
                                       8));
    window_.OpenProject(dir);
    const struct {
      const char* name;
      int32_t scale1;
      const char* icon;
    } values[] = {{"Pier", 5, "a.png"}, {"Trail", 7, "b.png"}, {"Lake", 5, "a.png"}};
    for (const auto& v : values) {
      // The SetMark calls name no mark and write to the current one, so each mark is selected
      // first. Selecting by name still finds it after an earlier post has moved the rows.
      Select({v.name});
      SetMarkInteger(Marks(), kMarkScale1, v.scale1);
      SetMarkText(Marks(), kMarkPicname, v.icon);
      SetMarkVisible(Marks(), true);
    }
    // The setup's own edits must not count. Without these three calls the tests would start with a
    // selection, pending changes and undo steps, and their exact counts would fail.
    window_.MarksSelection().ClearSelection();
    Marks().MergeChanges();
    window_.History().Clear();
  }
  recordset::TRecordTable& Marks() { return window_.CDMarks(); }
  // Selects the marks of these names, the last of them current.
  void Select(const std::vector<std::string>& names) {
    window_.MarksSelection().ClearSelection();
    for (const std::string& name : names) {
      // Searches the view afresh for each name and adds the match to the selection. A name not in
      // the view selects nothing and raises no error.
      for (int i = 0; i < Marks().ViewCount(); ++i) {
        const recordset::RowRef row = Marks().RowAt(i);
        if (Marks().FieldAt(kMarkName).TextIn(row) == name)
          window_.SelectMarksByRows({row.rowNumber});
      }
    }
  }
  // Pier's, Trail's and Lake's scale1.
  std::vector<int32_t> Scales() {
    std::vector<int32_t> scales;
    // The result follows this list of names, not the view, so it compares the same wherever the
    // rows have moved. It is {5, 7, 5} after setup; a mark gone from the view would make it
    // shorter.
    for (const char* name : {"Pier", "Trail", "Lake"}) {
      for (int i = 0; i < Marks().ViewCount(); ++i) {
        const recordset::RowRef row = Marks().RowAt(i);
        if (Marks().FieldAt(kMarkName).TextIn(row) == name) {
          scales.push_back(Marks().FieldAt(kMarkScale1).IntegerIn(row));
        }
      }
    }
    return scales;
  }
  std::string CurrentName() { return Marks().FieldAt(kMarkName).TextValue(); }

  // Declared first because the initializer of window_ asks it for a path, and members are built in
  // order of declaration. It is also destroyed last, after the window.
  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(BatchEditTest, SharedValuesAreThoseEverySelectedMarkHolds) {
  const std::vector<size_t> fields = {kMarkScale1, kMarkVisible, kMarkPicname, kMarkName};
  const struct {
    std::vector<std::string> names;
    // One entry for each of the fields, in the same order. An empty entry means that the selected
    // marks differ there: Pier and Trail hold 5 and 7, so their scale1 is empty.
    std::vector<std::optional<Variant>> shared;
  } cases[] = {
      {{"Pier", "Lake"},
       {Variant::Integer(5), Variant::Boolean(true), Variant::Text("a.png"), std::nullopt}},
      {{"Pier", "Trail"}, {std::nullopt, Variant::Boolean(true), std::nullopt, std::nullopt}},
      {{"Trail"},
       {Variant::Integer(7), Variant::Boolean(true), Variant::Text("b.png"),
        Variant::Text("Trail")}},
  };
  for (const auto& c : cases) {
    Select(c.names);
    EXPECT_EQ(window_.SharedSelectedValues(fields), c.shared) << c.names.back();
  }
  window_.MarksSelection().ClearSelection();
  // With nothing selected the answer still has one entry for each field, four here, all of them
  // empty.
  EXPECT_EQ(window_.SharedSelectedValues(fields),
            std::vector<std::optional<Variant>>(fields.size()));
}

TEST_F(BatchEditTest, OneEditOfTheSelectedMarksIsOneUndoStepOfOneChangeEach) {
  Select({"Pier", "Trail"});
  // The cursor stays on Trail, the current mark, and Lake is not selected.
  ASSERT_EQ(CurrentName(), "Trail");
  // The edit names no mark. It is run once for each selected mark, with that mark current.
  window_.EditSelectedMarks([&] { SetMarkInteger(Marks(), kMarkScale1, 9); });
  EXPECT_EQ(Scales(), (std::vector<int32_t>{9, 9, 5}));
  // Two marks changed, so two changes are pending, yet they make a single undo step: one Undo
  // below takes both back.
  EXPECT_EQ(Marks().PendingChangeCount(), 2);
  EXPECT_EQ(window_.History().UndoCount(), 1);
  EXPECT_EQ(CurrentName(), "Trail");
  EXPECT_EQ(window_.MarksSelection().SelectedCount(), 2);

  window_.Undo();
  EXPECT_EQ(Scales(), (std::vector<int32_t>{5, 7, 5}));
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
}

TEST_F(BatchEditTest, AFailureOnAnyMarkLeavesEveryMarkAndTheSelectionAsTheyWere) {
  Select({"Pier", "Trail", "Lake"});
  int edited = 0;
  try {
    window_.EditSelectedMarks([&] {
      SetMarkInteger(Marks(), kMarkScale1, 9);
      // Throws on the third call, after that mark too was given 9, so there are edits on all three
      // marks to take back.
      if (++edited == 3) throw CatalogueError("Stopped.");
    });
    // Unlike FAIL, this does not leave the test, so the checks of the marks and the selection
    // below still run.
    ADD_FAILURE() << "no error";
  } catch (const CatalogueError& e) {
    EXPECT_STREQ(e.what(), "Stopped.");
  }
  EXPECT_EQ(Scales(), (std::vector<int32_t>{5, 7, 5}));
  EXPECT_EQ(Marks().PendingChangeCount(), 0);
  EXPECT_EQ(window_.History().UndoCount(), 0);
  EXPECT_EQ(window_.MarksSelection().SelectedCount(), 3);
  EXPECT_EQ(CurrentName(), "Lake");
}

}  // namespace
}  // namespace orvenna::catalogue
