// The editor in Russian: menus, messages and the core's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <cerrno>

#include "EditorFixture.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/TableModel.h"
#include "orvenna/app/Translation.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/geo/Notation.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::app {
namespace {

// Captions with their mnemonics' markers.
QStringList MarkedTexts(const QList<QAction*>& actions) {
  // QAction::text() keeps the ampersand before the mnemonic letter, and a separator gives an empty
  // string, so both show up in the expected lists.
  QStringList texts;
  for (const QAction* a : actions) texts << a->text();
  return texts;
}

// A failure's message as the core raises it.
template <class Raise>
text::Message SaidBy(Raise&& raise) {
  // Only text::Error is caught; an exception of another type leaves the function and fails the
  // test by itself.
  try {
    raise();
  } catch (const text::Error& e) {
    return e.Said();
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and an empty message goes back for the comparison to reject as well.
  ADD_FAILURE() << "nothing raised";
  return {};
}

TEST(RussianEditor, CoreMessagesAreTranslatedByTheirFormsAndFixedTextsWhole) {
  // The table needs its name and its declared fields but no rows: a lookup of an undeclared field
  // is enough to raise the message, and the table's name leads that message.
  recordset::TRecordTable marks("CDMarks");
  catalogue::DeclareMarkFields(marks);
  // The expected text of the import case is built from this message's own arguments, so a change
  // in the list of supported formats does not break it.
  const text::Message noFormat = exchange::NoImportFormatMessage();
  // Each case pairs a message with its whole Russian text. A form is translated with its
  // placeholders, so the values may change places: "No row %1 in category %2." puts the category
  // first in Russian. Values are inserted as they are, so a path containing "%2 %1" is not filled
  // in a second time. A plain string without a translation comes back unchanged.
  const struct {
    text::Message message;
    QString russian;
  } cases[] = {
      {text::Message(text::Form("Project :%1"), {"/home/u/marks/"}), "Проект :/home/u/marks/"},
      {text::CannotOpenMessage("/x/marks.sml", ENOENT),
       "Не удаётся открыть файл «/x/marks.sml». Нет такого файла или каталога"},
      {SaidBy([&] { marks.FieldNamed("none"); }), "CDMarks: Поле «none» не найдено"},
      // A name that looks like a placeholder stays as it is.
      {text::CannotCreateMessage("/tmp/%2 %1", EACCES),
       "Не удаётся создать файл «/tmp/%2 %1». Отказано в доступе"},
      {text::CannotOpen("/x", text::Message(std::string("Some reason we have no words for"))),
       "Не удаётся открыть файл «/x». Some reason we have no words for"},
      {SaidBy([] { geo::ParseLatitude("abc"); }),
       "Широта «abc» — не число градусов."},
      {SaidBy([] { catalogue::CheckLongitude(200); }),
       "Долгота 200 вне допустимых пределов: значение должно лежать между -180 и 180."},
      {catalogue::CannotImportMessage("/x/a.txt", noFormat),
       QString::fromStdString("Не удаётся импортировать «/x/a.txt»: его расширение — не " +
                              noFormat.Arguments()[0].FormText() + " и не " +
                              noFormat.Arguments()[1].FormText() + ".")},
      // Table text in the catalogues' code page among the values.
      {text::Message(text::Form("No row %1 in category %2."), {"7", text::Utf8ToCodePage("Озёра")}),
       "В категории Озёра нет строки 7."},
      {text::Message(std::string("A message of nobody's.")), "A message of nobody's."},
  };
  for (const auto& [message, russian] : cases) {
    // Both sides are converted to std::string so that a failure prints readable UTF-8.
    EXPECT_EQ(TranslatedMessage(message).toStdString(), russian.toStdString());
  }
  // Every fixed caption and question of the catalogue has its translation.
  for (const char* text :
       {kApplicationTitle, catalogue::kCloseQuestion, catalogue::kCloseQuestionCaption,
        catalogue::kBackupErrorMessage, kSelectDirectoryTitle, catalogue::kMainCaption,
        catalogue::kReindexQuestion, catalogue::kReindexCaption, kDeleteRecordQuestion,
        kDeleteSelectedQuestion, kConfirmCaption}) {
    EXPECT_NE(TranslatedMessage(QString(text)), text) << text;
  }
}

// The sample catalogue and a window on it, as the English editor tests have them.
class RussianWindow : public EditorTest {};

TEST_F(RussianWindow, MenusStatusAndQuestionsSpeakRussian) {
  TfrmMain& main = *main_;
  ScriptedDialogs& dialogs = dialogs_;
  const std::string& programDir = programDir_;
  main.show();
  // "[*]" is Qt's placeholder for the unsaved-changes mark. windowTitle() returns it literally, so
  // it belongs to the expected text.
  EXPECT_EQ(main.windowTitle().toStdString(), "Правка меток[*]");
  EXPECT_EQ(
      MarkedTexts(main.menuBar()->actions()),
      (QStringList{"&Загрузить", "&Открыть...", "Н&едавние", "&Сохранить", "&Правка", "|",
                   "&Перенумеровать", "&Новый", "|", "Показать &Google", "Настройки &карты..."}));
  QStringList markCommands = MarkedTexts(main.PopupMarks().actions());
  // This keeps the subtraction below from going negative.
  ASSERT_GE(markCommands.size(), 6);
  // The number of export commands is left open: the last six entries, beginning with the
  // separator, are fixed, and whatever comes before them must be an export.
  const QStringList exports = markCommands.mid(0, markCommands.size() - 6);
  for (const QString& item : exports) {
    EXPECT_TRUE(item.startsWith("Экспорт в ")) << item.toStdString();
  }
  EXPECT_EQ(markCommands.mid(exports.size()),
            (QStringList{"", "Удалить", "Выделить все", "Переместить в категорию",
                         "Найти дубликаты...", "Показать на карте"}));
  EXPECT_EQ(main.StatusFields().front().toStdString(), "Проект не открыт");

  main.Load1Click();
  ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
  EXPECT_EQ(main.windowTitle().toStdString(), "Проект :" + programDir + "[*]");
  const QStringList status = main.StatusFields();
  const int categories = main.Catalogue().CDCats().ViewCount();
  // Russian chooses the noun by the last digits of the count. 1 and 21 take "категория"; 2 to 4
  // and 22 take "категории"; 5, 11 and 12 take "категорий". The tests on the remainder by 100 are
  // for the teens: 11 ends in 1 and 12 in 2, yet both fall through to the last form, as do 111 and
  // 112.
  EXPECT_TRUE(status[1].startsWith(QString::number(categories) +
                                   (categories % 10 == 1 && categories % 100 != 11 ? " категория,"
                                    : categories % 10 >= 2 && categories % 10 <= 4 &&
                                            (categories % 100 < 12 || categories % 100 > 14)
                                        ? " категории,"
                                        : " категорий,")))
      << status[1].toStdString();
  EXPECT_TRUE(status[2].startsWith("в категории: ")) << status[2].toStdString();

  // Deleting a category with marks asks in Russian, with the plural the count takes.
  main.GrCats().setFocus();
  // The current row decides which category the key deletes, so it is set before the count of its
  // marks is read.
  main.GrCats().setCurrentIndex(main.GrCats().Model().index(0, 1));
  const int marks = main.Catalogue().CDMarks().ViewCount();
  // The question names a number of marks, so the category must have some.
  ASSERT_GT(marks, 0);
  QTest::keyClick(&main.GrCats(), Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  // The comparison stops at "мет", the stem that all plural forms of the word share, so it holds
  // for whatever count the sample has.
  EXPECT_TRUE(QString::fromStdString(dialogs.confirmations[0])
                  .startsWith("Удалить категорию и её " + QString::number(marks) + " мет"))
      << dialogs.confirmations[0];
}

// A failure of the core and the warnings of an import, as a file dropped on a category shows
// them.
TEST_F(RussianWindow, ADroppedFileFailsAndWarnsInRussian) {
  ShowLoaded();
  DataGrid& cats = main_->GrCats();
  // Writes the bytes to a file in the program folder and drops it on the category in row 1,
  // returning the path for the expected message. sendEvent() delivers at once, so the event
  // objects and the MIME data on the stack outlive their use.
  auto drop = [&](const std::string& name, const std::string& bytes) {
    const std::string path = programDir_ + name;
    text::WriteFileAtomically(path, bytes);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    // visualRect() gives viewport coordinates, which is why both events go to the viewport and not
    // to the grid.
    const QRect cell = cats.visualRect(cats.Model().index(1, 1));
    // A drop comes after the drag entered.
    QDragEnterEvent enter(cell.center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cats.viewport(), &enter);
    QDropEvent event(QPointF(cell.center()), Qt::CopyAction, &files, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(cats.viewport(), &event);
    return path;
  };
  // The extension says KML while the root element is gpx, so the import fails as a whole and is
  // reported as an error.
  const std::string bad = drop("bad.kml", "<gpx/>");
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0],
            "Не удаётся импортировать «" + bad + "»: корневой элемент — не kml.");

  drop("far.gpx",
       "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
       "<wpt lat=\"95\" lon=\"0\"><name>Далеко</name></wpt>"
       "<wpt lat=\"1\" lon=\"2\"><name>Near</name></wpt></gpx>");
  // The count is still the one from the first drop: latitude 95 lies outside -90..90, but the
  // second waypoint is valid, so this import ends in a warning through the prompter and not in
  // another error.
  EXPECT_EQ(dialogs_.errors.size(), 1u);
  ASSERT_EQ(dialogs_.prompter.messages.size(), 1u);
  EXPECT_EQ(dialogs_.prompter.messages[0],
            "Импортировано с предупреждениями:\nметка «Далеко»: координаты вне широты -90..90 или "
            "долготы -180..180, не импортирована.");
}

// Russian labels are longer: at the designed size a line's details still fit beside the
// categories with every title whole, and a missing icon's note shows whole.
TEST_F(RussianWindow, AtTheDesignedSizeALinesDetailsFit) {
  ShowLoaded();
  TfrmMain& main = *main_;
  // The fit below is claimed for this size only, so a window of another size would make the
  // measurements meaningless.
  ASSERT_EQ(main.size(), QSize(879, 483));
  DataGrid& cats = main.GrCats();
  cats.setCurrentIndex(cats.Model().index(2, cats.ColumnOf("name")));  // bridges: lines
  recordset::TRecordTable& marks = main.Catalogue().CDMarks();
  ASSERT_GT(marks.ViewCount(), 0);
  catalogue::SetMarkText(marks, catalogue::kMarkPicname, "old-drawbridge-1.png");
  // The pane and its layouts react to the new current mark and icon through events, which must be
  // handled before anything is measured.
  QApplication::processEvents();

  DetailsPane& details = main.Details();
  // isHidden() tells whether the widget itself was hidden, whatever its parents do. This confirms
  // that the pane holds the fields of a line before its size is judged.
  EXPECT_FALSE(details.findChild<QWidget*>("DetailsColor1")->isHidden());
  // A scroll bar whose maximum is 0 has nothing to scroll, so the contents fit in that direction.
  EXPECT_EQ(details.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(details.verticalScrollBar()->maximum(), 0);
  // The width is also held against the minimum the contents ask for, so fields squeezed below it
  // would be noticed even with no scroll bar range.
  EXPECT_GE(details.viewport()->width(), details.widget()->minimumSizeHint().width());
  auto* icon = details.findChild<QComboBox*>("DetailsIcon");
  EXPECT_EQ(icon->currentText(), "old-drawbridge-1.png (нет в библиотеке значков)");
  // The note fits in the box, so no tooltip has to repeat it.
  EXPECT_EQ(icon->toolTip(), "");
  for (const DataGrid* grid : {&cats, &main.GRMarks()}) {
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << grid->objectName().toStdString();
  }
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) {
  // The default locale is set before the translations are installed, so every QLocale created
  // afterwards without arguments is Russian. The result tells RunEditorTests whether a translation
  // was found, since without one the comparisons would meet English texts.
  return orvenna::app::RunEditorTests(argc, argv, [](QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (orvenna::app::InstallTranslations(app)) return true;
    std::fprintf(stderr, "no Russian translation\n");
    return false;
  });
}
