// The find bar driven from the keyboard: Ctrl+F, typing, the list of every category's
// matches, Esc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include "EditorFixture.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::app {
namespace {

constexpr int kChurches = 0;
constexpr int kBridges = 2;
constexpr int kSearchTimeout = 30000;

class FindTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ShowInFront();
    ShowLoaded();
  }
  FindBar& Bar() { return main_->Find(); }
  // Typed characters, any letters (QTest types ASCII only), until the grid shows what they
  // find.
  void Type(const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
    Settle();
  }
  // The search has landed in the grid.
  void Settle() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Bar().Searching(); }, kSearchTimeout));
  }
  // The names of the marks the grid shows, in order.
  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    const TableModel& model = main_->GRMarks().Model();
    for (int row = 0; row < model.rowCount(); ++row) {
      const int view = model.ViewIndex(row);
      if (view >= 0) names.push_back(text::CodePageToUtf8(NameAt(view)));
    }
    return names;
  }
  std::string Current() { return text::CodePageToUtf8(Marks().FieldNamed("name").TextValue()); }
};

TEST_F(FindTest, TypingShowsTheCategorysMatchesInAnyCaseAndEscShowsAllAgain) {
  PickCategory(*main_, kChurches);
  DataGrid& grid = main_->GRMarks();
  grid.setFocus();
  const int all = Marks().ViewCount();
  grid.setCurrentIndex(grid.Model().index(6, grid.ColumnOf("name")));
  const std::string before = Current();  // Казанский собор
  QTest::keyClick(&grid, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Bar().isVisible());
  EXPECT_EQ(QApplication::focusWidget(), &Bar().Text());

  Type("СОБОР");  // Cyrillic, in the other case
  const std::vector<std::string> shown = Shown();
  EXPECT_EQ(shown.size(), 9u);
  for (const std::string& name : shown) EXPECT_THAT(name, ::testing::HasSubstr("собор"));
  EXPECT_EQ(Current(), before);  // it matches: the cursor stays

  Bar().Text().clear();
  Type("church");  // Latin; "Chesme Church"
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Chesme Church"}));
  EXPECT_EQ(Current(), "Chesme Church");  // the cursor went to the match

  // Commands act on what is shown: Ctrl+A selects the one shown mark.
  QTest::keyClick(&Bar().Text(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), &grid);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 1);

  // Descriptions count too: the telephone numbers are in them only.
  Bar().Open();
  Bar().Text().clear();
  Type("+7 812");
  EXPECT_GT(Shown().size(), 0u);

  QTest::keyClick(&Bar().Text(), Qt::Key_Escape);
  EXPECT_FALSE(Bar().isVisible());
  EXPECT_EQ(static_cast<int>(Shown().size()), all);
  EXPECT_EQ(QApplication::focusWidget(), &grid);
}

TEST_F(FindTest, InAllCategoriesListsEveryMatchAndEnterGoesThere) {
  PickCategory(*main_, kChurches);
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  Bar().AllCategories().setChecked(true);
  Type("мост");  // the bridges
  QTreeWidget& results = Bar().Results();
  ASSERT_TRUE(results.isVisible());
  ASSERT_EQ(results.topLevelItemCount(), 6);
  EXPECT_EQ(results.topLevelItem(0)->text(0), "Мосты");
  EXPECT_EQ(Shown().size(), 0u);  // no church is a bridge

  // Down from the text goes into the list; Enter there goes to the mark.
  QTest::keyClick(&Bar().Text(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), &results);
  QTreeWidgetItem* item = results.topLevelItem(2);
  const QString name = item->text(1);
  QTest::keyClick(&results, Qt::Key_Down);
  QTest::keyClick(&results, Qt::Key_Down);
  EXPECT_EQ(results.currentItem(), item);
  QTest::keyClick(&results, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(main_->GrCats().Model().CurrentRow(), kBridges);
  EXPECT_EQ(QString::fromStdString(Current()), name);
  EXPECT_EQ(Shown().size(), 6u);  // the bridges' matches

  // Clearing the text shows the whole category with the cursor on the same mark.
  Bar().Text().clear();
  EXPECT_EQ(static_cast<int>(Shown().size()), Marks().ViewCount());
  EXPECT_EQ(QString::fromStdString(Current()), name);
  EXPECT_FALSE(results.isVisible());
}

// Beside the text, how many marks match; a single click in the list goes to its mark.
TEST_F(FindTest, TheCountIsShownAndAClickInTheListGoesToTheMark) {
  PickCategory(*main_, kChurches);
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(Bar().Count().text(), "");
  Type("СОБОР");
  EXPECT_EQ(Bar().Count().text(), "9 found");
  Bar().Text().clear();
  Type("church");
  EXPECT_EQ(Bar().Count().text(), "1 found");
  Bar().Text().clear();
  EXPECT_EQ(Bar().Count().text(), "");

  QTest::mouseClick(&Bar().AllCategories(), Qt::LeftButton);
  ASSERT_TRUE(Bar().AllCategories().isChecked());
  Bar().Text().setFocus();
  Type("мост");
  EXPECT_EQ(Bar().Count().text(), "6 found");
  QTreeWidget& results = Bar().Results();
  ASSERT_EQ(results.topLevelItemCount(), 6);
  QTreeWidgetItem* item = results.topLevelItem(3);
  const QString name = item->text(1);
  QTest::mouseClick(results.viewport(), Qt::LeftButton, Qt::NoModifier,
                    results.visualItemRect(item).center());
  Settle();
  EXPECT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(main_->GrCats().Model().CurrentRow(), kBridges);
  EXPECT_EQ(QString::fromStdString(Current()), name);
}

TEST_F(FindTest, DeleteActsOnShownMarksOnlyAndAnEditedMarkStaysShown) {
  PickCategory(*main_, kChurches);
  DataGrid& grid = main_->GRMarks();
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  Type("zzz");  // nothing matches
  EXPECT_EQ(Shown().size(), 0u);
  const int marks = Marks().ViewCount();
  dialogs_.confirmAnswers = {true};
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Delete);
  EXPECT_TRUE(dialogs_.confirmations.empty());
  EXPECT_EQ(Marks().ViewCount(), marks);

  // A mark edited so that it no longer matches stays shown until the text changes.
  Bar().Open();
  Bar().Text().clear();
  Type("quiet");  // two descriptions
  ASSERT_EQ(Shown().size(), 2u);
  const std::string edited = Current();
  auto* description = main_->Details().findChild<QPlainTextEdit*>("DetailsDescription");
  description->setFocus();
  description->selectAll();
  QTest::keyClicks(description, "loud");
  grid.setFocus();  // leaving the description writes it
  EXPECT_EQ(Marks().PendingChangeCount(), 1);
  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_NE(Current(), edited);
  EXPECT_EQ(Shown().size(), 2u);
  Bar().Text().setText("quie");  // another text: the edited mark no longer matches
  Settle();
  EXPECT_EQ(Shown().size(), 1u);
}

}  // namespace
}  // namespace orvenna::app
