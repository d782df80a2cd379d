// The grid's own order and filters over a category's marks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkView.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::TRecordTable;
using testing::Points;

// Names of every kind: a point, a line, a polygon and one without points; Cyrillic in both
// cases ("\xC0" is А, "\xE0" а, "\xC1" Б, "\xE1" б).
class MarkViewTest : public ::testing::Test {
 protected:
  MarkViewTest() : window_(prompter_, (root_.path() / "program").string()) {
    const std::string dir = (root_.path() / "p").string();
    std::filesystem::create_directories(dir);
    testing::WriteTable(dir + "/Categorymarks.sml", testing::Categories({{1, "All"}}, 2));
    const std::string square = Points({{10, 10}, {12, 10}, {12, 12}, {10, 10}});
    testing::WriteTable(
        dir + "/marks.sml",
        testing::Marks({{1, "\xE1pier", 1, Points({{30.5, 60.0}}), 1, "pier.png", "Quiet harbour"},
                        {2, "trail", 1, Points({{-170, 5}, {170, 6}}), 2, "walk.png", "long"},
                        {3, "\xC0zone", 1, square, 3, "PIER.PNG", ""},
                        {4, "\xE0note", 1, "", 4, "", "no points at all"},
                        {5, "Trail", 1, Points({{179, 5}}), 5, "walk.png", "HARBOUR view"}},
                       6));
    window_.OpenProject(dir);
  }
  TRecordTable& Marks() { return window_.CDMarks(); }
  std::vector<int32_t> Ids(const std::vector<int>& rows) {
    std::vector<int32_t> ids;
    for (int row : rows) ids.push_back(Marks().FieldAt(kMarkId).IntegerIn(Marks().RowAt(row)));
    return ids;
  }
  std::shared_ptr<const MarkIndex> Index() {
    MarkIndexBuilder builder(Marks());
    while (!builder.Step(Marks(), 2)) {
    }
    return builder.Take();
  }
  std::vector<int32_t> Found(const MarkFilter& filter, const std::vector<int>& order = {}) {
    std::vector<int> rows;
    EXPECT_TRUE(FilterMarks(
        *Index(), filter, Marks().ViewStart(), Marks().ViewCount(), order, {},
        [&](std::vector<int> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); }, 2));
    return Ids(rows);
  }

  TempDir root_;
  testsupport::ScriptedPrompter prompter_;
  CatalogueWindow window_;
};

TEST_F(MarkViewTest, SortingOrdersTextsInAnyCaseNumbersAndNullsFirstAndKeepsTies) {
  // id ascending is the view's own order here
  ASSERT_EQ(Ids(SortedRows(TakeSortKeys(Marks(), kMarkId), false)),
            (std::vector<int32_t>{1, 2, 3, 4, 5}));
  struct Case {
    size_t field;
    bool descending;
    std::vector<int32_t> ids;
  } cases[] = {
      // Latin before Cyrillic, а and А together before б; "trail" and "Trail" tie and keep
      // their order
      {kMarkName, false, {2, 5, 4, 3, 1}},
      {kMarkName, true, {1, 3, 4, 2, 5}},
      {kMarkColor1, true, {5, 4, 3, 2, 1}},
      // "" first, then pier.png and PIER.PNG together
      {kMarkPicname, false, {4, 1, 3, 2, 5}},
      // every scale is null: the view's order either way
      {kMarkScale1, true, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(SortedRows(TakeSortKeys(Marks(), c.field), c.descending)), c.ids)
        << c.field << (c.descending ? " descending" : "");
  }
  std::stop_source stop;
  stop.request_stop();
  std::vector<SortKeys::Key> many(100000);
  EXPECT_TRUE(SortedRows(SortKeys{std::move(many), {}}, false, stop.get_token()).empty());
}

TEST_F(MarkViewTest, FiltersTakeTextKindVisibleIconAndBounds) {
  // the second and the fourth hidden
  for (const int row : {1, 3}) {
    Marks().MoveFirst();
    Marks().MoveRows(row);
    Marks().EditRecord();
    Marks().FieldAt(kMarkVisible).SetBooleanValue(false);
    Marks().PostRecord();
  }

  const auto with = [](auto set) {
    MarkFilter filter;
    set(filter);
    return filter;
  };
  struct Case {
    const char* what;
    MarkFilter filter;
    std::vector<int32_t> ids;
  } cases[] = {
      {"nothing", {}, {1, 2, 3, 4, 5}},
      {"name in any case", with([](MarkFilter& f) { f.text = "TRAIL"; }), {2, 5}},
      {"description", with([](MarkFilter& f) { f.text = "harbour"; }), {1, 5}},
      {"Cyrillic", with([](MarkFilter& f) { f.text = "\xC1"; }), {1}},
      {"not across name and description", with([](MarkFilter& f) { f.text = "pierquiet"; }), {}},
      {"points", with([](MarkFilter& f) { f.kinds = kKindPoint; }), {1, 5}},
      {"lines and polygons",
       with([](MarkFilter& f) { f.kinds = kKindLine | kKindPolygon; }),
       {2, 3}},
      {"visible", with([](MarkFilter& f) { f.visible = true; }), {1, 3, 5}},
      {"not visible", with([](MarkFilter& f) { f.visible = false; }), {2, 4}},
      {"icon in any case", with([](MarkFilter& f) { f.icon = "Pier.png"; }), {1, 3}},
      {"no icon", with([](MarkFilter& f) { f.icon = ""; }), {4}},
      {"an icon nobody has", with([](MarkFilter& f) { f.icon = "none.png"; }), {}},
      {"bounds hold a point",
       with([](MarkFilter& f) {
         f.bounds = GeoBounds{30, 59, 31, 61};
       }),
       {1}},
      {"bounds inside a polygon's extent",
       with([](MarkFilter& f) {
         f.bounds = GeoBounds{11, 11, 11.5, 11.5};
       }),
       {3}},
      {"bounds across the antimeridian",
       with([](MarkFilter& f) {
         f.bounds = GeoBounds{175, 0, -175, 10};
       }),
       {5}},
      {"text and kind together",
       with([](MarkFilter& f) {
         f.text = "trail";
         f.kinds = kKindPoint;
       }),
       {5}},
      {"kept whatever they hold",
       with([](MarkFilter& f) {
         f.text = "zzz";
         f.keep = {1, 3};  // record numbers: marks not edited keep the ones they were read with
       }),
       {1, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.filter), c.ids) << c.what;
  // In the order asked for, which a sort gives.
  EXPECT_EQ(Found(with([](MarkFilter& f) { f.text = "a"; }), {4, 3, 2, 1, 0}),
            (std::vector<int32_t>{5, 4, 2, 1}));
  // A stretch of the index, as a category's view is, its rows counted from its start.
  std::vector<int> rows;
  const std::vector<int> order = {2, 1, 0, 5};  // 5 lies past the stretch
  FilterMarks(*Index(), with([](MarkFilter& f) { f.text = "a"; }), 1, 3, order, {},
              [&](std::vector<int> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); });
  EXPECT_EQ(rows, (std::vector<int>{2, 0}));  // positions 3 and 1: marks 4 and 2
}

TEST_F(MarkViewTest, AnIndexServesAsLongAsTheTableHoldsTheSame) {
  MarkIndexBuilder builder(Marks());
  EXPECT_FALSE(builder.Step(Marks(), 2));
  EXPECT_FALSE(builder.Stale(Marks()));
  Marks().MoveFirst();
  Marks().MoveRows(1);  // a cursor move changes nothing
  EXPECT_FALSE(builder.Stale(Marks()));
  // an edit in its place: the index would find the old name
  Marks().EditRecord();
  Marks().FieldAt(kMarkName).SetTextValue("renamed");
  Marks().PostRecord();
  EXPECT_TRUE(builder.Stale(Marks()));
  while (!builder.Step(Marks(), 2)) {
  }
  EXPECT_EQ(builder.Take()->Count(), 5);
}

}  // namespace
}  // namespace orvenna::catalogue
