// The bundled sample catalogue as the build makes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using marks::GeometryKind;

// Runs the build's sample generator into a fresh folder.
class SampleTest : public ::testing::Test {
 protected:
  // Uses EXPECT_EQ because the ASSERT macros need a function returning void. After a failed run
  // the caller still gets the path and carries on.
  std::string Make(const std::string& name) {
    const std::string dir = (dir_.path() / name).string();
    const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
  }
  TempDir dir_;
};

TEST_F(SampleTest, OpensAsACatalogueWithEveryKindOfMark) {
  // Declared before the window that is given it, so it is destroyed after the window.
  testsupport::ScriptedPrompter prompter;
  CatalogueWindow window(prompter, dir_.path().string());
  window.OpenProject(Make("out"));

  EXPECT_GE(window.Icons().Count(), 10);
  EXPECT_LE(window.Icons().Count(), 20);
  auto& cats = window.CDCats();
  auto& marks = window.CDMarks();
  EXPECT_EQ(cats.ViewCount(), 8);
  int total = 0, empty = 0, large = 0, cyrillic = 0, multiLine = 0, escaped = 0;
  std::set<GeometryKind> kinds;
  int withoutPoints = 0;
  // The marks' view is counted anew after each move of the categories, and the counts must add up
  // to the 150 marks checked below. The comparisons add 0 or 1 to their tallies.
  for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext()) {
    const int count = marks.ViewCount();
    total += count;
    empty += count == 0;
    large += count > 10;
    for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) {
      marks::MarkValues mark = window.ReadCurrentMark();
      EXPECT_GE(window.Icons().IndexOf(mark.iconName), 0) << mark.iconName;
      // In Windows-1251 the Russian letters А to я fill 0xC0 to 0xFF. The cast is needed where
      // char is signed: 0xC4 would be -60 and fail the comparison.
      cyrillic += static_cast<unsigned char>(mark.name[0]) >= 0xC0;
      multiLine += mark.description.find("\r\n") != std::string::npos;
      escaped += mark.description.find_first_of("<>&\"'\t\\") != std::string::npos;
      kinds.insert(marks::KindOf(mark.points));
      withoutPoints += mark.points.empty();
      for (const marks::TMarkPoint& p : mark.points) {
        // Each point must lie strictly inside longitude 28 to 33 and latitude 59 to 61.5. A mark
        // without points skips this loop and is tallied above.
        EXPECT_GT(p.lon.ToDouble(), 28.0);
        EXPECT_LT(p.lon.ToDouble(), 33.0);
        EXPECT_GT(p.lat.ToDouble(), 59.0);
        EXPECT_LT(p.lat.ToDouble(), 61.5);
      }
    }
  }
  EXPECT_EQ(total, 150);
  EXPECT_EQ(empty, 1);
  EXPECT_GE(large, 1);
  EXPECT_EQ(withoutPoints, 1);
  // Comparing whole sets demands at least one mark of each of the four kinds and rules out any
  // other.
  EXPECT_EQ(kinds, (std::set<GeometryKind>{GeometryKind::None, GeometryKind::Point,
                                           GeometryKind::Line, GeometryKind::Polygon}));
  EXPECT_GT(cyrillic, 20);
  EXPECT_GT(multiLine, 100);
  EXPECT_GT(escaped, 20);
}

// The two runs differ in their target folder and moment, so neither may leave a trace in the
// output. Both table files and one icon stand for the rest.
TEST_F(SampleTest, EveryBuildWritesTheSameBytes) {
  const std::string a = Make("a"), b = Make("b");
  for (const char* file : {"/Categorymarks.sml", "/marks.sml", "/MarksIcons/church.png"}) {
    EXPECT_EQ(testing::ReadFile(a + file), testing::ReadFile(b + file)) << file;
  }
}

}  // namespace
}  // namespace orvenna::catalogue
