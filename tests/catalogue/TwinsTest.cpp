// Marks that may stand for one place twice: found, deleted and merged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/catalogue/Twins.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using testing::Points;

// Tests the search for marks that may stand for one place twice, by likeness of name and by
// distance, and what is done with a pair. NamesAlike is tried alone on pairs of names.
// TwinMarksTest writes a project with near misses of several kinds, opens it in a window and
// clears the history, so that undo counts start at zero. FindTwinMarks returns pairs that
// MergeTwins or DeleteTwin then take; once a mark of a pair is gone both return false, and a fresh
// search is needed.
TEST(TwinsTest, NamesAlikeSetCaseSpacesAndPunctuationAsideAndAllowAnEdit) {
  const struct {
    const char* a;
    const char* b;
    bool alike;
  } cases[] = {
      {"Pier", "pier", true},
      {"Pier No. 5", "pier no5", true},
      {"\xcf\xe8\xf0\xf1", "\xcf\xc8\xd0\xd1", true},  // Windows-1251 "Пирс", "ПИРС"
      {"\xab\xcf\xe8\xf0\xf1\xbb", "\xcf\xe8\xf0\xf1", true},  // in guillemets
      {"Pier", "Peer", true},
      {"Pier", "Pear", false},  // two edits for four letters
      {"Pier", "Piers", true},
      {"Pie", "Pig", false},  // too short for an edit
      {"Pier", "Pa", false},
      {"Lighthouse", "Lighthuose", true},  // two edits for ten letters
      {"Lighthouse", "Lightship", false},
      {"Bridge 1", "Bridge 2", true},
      {"", "", false},
      {"!!", "..", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(NamesAlike(c.a, c.b), c.alike);
    // Likeness must not depend on which name comes first.
    EXPECT_EQ(NamesAlike(c.b, c.a), c.alike);
  }
}

class TwinMarksTest : public ::testing::Test {
 protected:
  TwinMarksTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml",
                        testing::Categories({{1, "Fuel"}, {2, "Water"}, {3, "Hidden"}}, 4));
    // A degree of latitude is about 111.2 km, so 0.0000899 of one is 10 m. Mark 3 lies 20 steps
    // from mark 1 and 19 from mark 2, which gives the 200 m and 190 m expected below.
    constexpr double kTenMetres = 0.0000899;  // of latitude
    // Marks 6 and 7 are 0.0001 degree apart, though their longitudes subtract to almost 360.
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks(
            {{1, "Pier", 1, Points({{30.5, 60.0}}), 255, ""},
             {2, "pier", 1, Points({{30.5, 60.0 + kTenMetres}}), 255, "boat.png", "Old pier"},
             {3, "Pier", 1, Points({{30.5, 60.0 + 20 * kTenMetres}})},
             {4, "Pier", 1, Points({{30.5, 60.0}, {30.6, 60.1}})},  // a line
             {5, "Trail", 1, Points({{30.5, 60.0}})},
             {6, "Buoy", 1, Points({{179.99995, 0}})},  // 11 m apart across the antimeridian
             {7, "buoy", 1, Points({{-179.99995, 0}})},
             {8, "Well", 2, Points({{10, -45}})},
             {9, "Well.", 2, Points({{10, -45}})},
             {10, "Pier", 2, Points({{30.5, 60.0}})},  // another category's
             {11, "Well", 5, Points({{10, -45}})}},    // no category shows it
            12));
    window_.OpenProject(dir);
    // The first pier has no description nor icon.
    window_.CDMarks().SeekRecord(1);
    SetMarkText(window_.CDMarks(), kMarkDescr, "");
    // The edit above would otherwise count as a step to undo.
    window_.History().Clear();
  }
  // "id/id metres" of each pair.
  std::vector<std::string> Pairs(const TwinSearch& search) {
    std::vector<std::string> lines;
    for (const TwinPair& p : FindTwinMarks(window_, search)) {
      // Adding 0.5 before the cast rounds to whole metres, so 9.996 prints as 10.
      lines.push_back(p.first.name + "/" + p.second.name + " " +
                      std::to_string(static_cast<int>(p.metres + 0.5)) + " " + p.first.category);
    }
    return lines;
  }

  // Declared before window_, whose constructor takes the prompter and a path under root_; members
  // are built in this order and destroyed in reverse.
  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(TwinMarksTest, NearMarksOfOneKindAndAlikeInNameNearestFirst) {
  EXPECT_EQ(Pairs({.withinMetres = 50}),
            (std::vector<std::string>{"Pier/pier 10 Fuel", "Buoy/buoy 11 Fuel"}));
  EXPECT_EQ(Pairs({.withinMetres = 5}), std::vector<std::string>{});
  EXPECT_EQ(Pairs({.withinMetres = 250}),
            (std::vector<std::string>{"Pier/pier 10 Fuel", "Buoy/buoy 11 Fuel",
                                      "pier/Pier 190 Fuel", "Pier/Pier 200 Fuel"}));
  // Mark 10 stands exactly on mark 1 but is in another category, so no pair at 0 m joins them even
  // here.
  EXPECT_EQ(
      Pairs({.withinMetres = 50, .wholeCatalogue = true}),
      (std::vector<std::string>{"Well/Well. 0 Water", "Pier/pier 10 Fuel", "Buoy/buoy 11 Fuel"}));
  // A crowd keeps its nearest pairs.
  EXPECT_EQ(Pairs({.withinMetres = 250, .mostPairs = 2}),
            (std::vector<std::string>{"Pier/pier 10 Fuel", "Buoy/buoy 11 Fuel"}));
}

TEST_F(TwinMarksTest, MergeKeepsTheFirstWithTheSecondsTextsAsOneUndoStep) {
  std::vector<TwinPair> pairs = FindTwinMarks(window_, {.withinMetres = 50});
  ASSERT_EQ(pairs.size(), 2u);
  const int before = window_.CDMarks().ViewCount();
  ASSERT_TRUE(MergeTwins(window_, pairs[0]));
  recordset::TRecordTable& marks = window_.CDMarks();
  EXPECT_EQ(marks.ViewCount(), before - 1);
  // The kept mark is left current, so the fields below are read from it.
  EXPECT_EQ(marks.FieldAt(kMarkId).IntegerValue(), 1);
  EXPECT_EQ(marks.FieldAt(kMarkDescr).TextValue(), "Old pier");
  EXPECT_EQ(marks.FieldAt(kMarkPicname).TextValue(), "boat.png");
  EXPECT_EQ(window_.History().UndoCount(), 1);
  // The pair found before is gone now: nothing more happens.
  EXPECT_FALSE(MergeTwins(window_, pairs[0]));
  EXPECT_FALSE(DeleteTwin(window_, pairs[0].second));

  window_.Undo();
  EXPECT_EQ(marks.ViewCount(), before);
  EXPECT_EQ(Pairs({.withinMetres = 50}).size(), 2u);
  pairs = FindTwinMarks(window_, {.withinMetres = 50});
  ASSERT_TRUE(DeleteTwin(window_, pairs[1].second));
  EXPECT_EQ(marks.ViewCount(), before - 1);
  EXPECT_EQ(Pairs({.withinMetres = 50}), std::vector<std::string>{"Pier/pier 10 Fuel"});
  // The undone merge no longer counts, and the delete put a single step in its place.
  EXPECT_EQ(window_.History().UndoCount(), 1);
}

}  // namespace
}  // namespace orvenna::catalogue
