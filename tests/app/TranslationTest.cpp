// The editor in Russian: menus, messages and the core's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include "EditorFixture.h"
#include "orvenna/app/DataGrid.h"
#include "orvenna/app/DetailsPane.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/TableModel.h"
#include "orvenna/app/Translation.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/MarkDetails.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::app {
namespace {

// Captions with their mnemonics' markers.
QStringList MarkedTexts(const QList<QAction*>& actions) {
  QStringList texts;
  for (const QAction* a : actions) texts << a->text();
  return texts;
}

TEST(RussianEditor, CoreMessagesAreTranslatedWholeOrByTheirForm) {
  const struct {
    QString english;
    QString russian;
  } cases[] = {
      {kApplicationTitle, "Редактор меток Orvenna"},
      {catalogue::kCloseQuestion, "Сохранить изменения?"},
      {catalogue::kCloseQuestionCaption, "Есть изменения..."},
      {catalogue::kBackupErrorMessage, "Ошибка создания резервной копии"},
      {kSelectDirectoryTitle, "Выберите основную папку"},
      {"Project :/home/u/marks/", "Проект :/home/u/marks/"},
      {"Cannot open file \"/x/marks.sml\". No such file or directory.",
       "Не удаётся открыть файл «/x/marks.sml». Нет такого файла или каталога."},
      {"CDMarks: Field 'picname' not found.", "CDMarks: Поле «picname» не найдено."},
      // A name that looks like a placeholder stays as it is.
      {"Cannot create file \"/tmp/%2 %1\". Permission denied.",
       "Не удаётся создать файл «/tmp/%2 %1». Отказано в доступе."},
      {"Cannot open file \"/x\". Some reason we have no words for.",
       "Не удаётся открыть файл «/x». Some reason we have no words for."},
      {"Longitude 200 is out of range: it must lie within -180 and 180.",
       "Долгота 200 вне допустимых пределов: значение должно лежать между -180 и 180."},
      {"Name takes at most 255 characters.", "Название: не более 255 символов."},
      {"Cannot import \"/x/a.txt\": its extension is none of .gpx, .kml, .kmz and .wpt.",
       "Не удаётся импортировать «/x/a.txt»: его расширение — не .gpx, .kml, .kmz и не .wpt."},
      {"A message of nobody's.", "A message of nobody's."},
  };
  for (const auto& [english, russian] : cases) {
    EXPECT_EQ(TranslatedMessage(english).toStdString(), russian.toStdString());
  }
  // Every fixed caption and question of the catalogue has its translation.
  for (const char* text :
       {catalogue::kMainCaption, catalogue::kReindexQuestion, catalogue::kReindexCaption,
        kDeleteRecordQuestion, kDeleteSelectedQuestion, kConfirmCaption}) {
    EXPECT_NE(TranslatedMessage(text), text) << text;
  }
}

// The sample catalogue and a window on it, as the English editor tests have them.
class RussianWindow : public EditorTest {};

TEST_F(RussianWindow, MenusStatusAndQuestionsSpeakRussian) {
  TfrmMain& main = *main_;
  ScriptedDialogs& dialogs = dialogs_;
  const std::string& programDir = programDir_;
  main.show();
  EXPECT_EQ(main.windowTitle().toStdString(), "Правка меток[*]");
  EXPECT_EQ(
      MarkedTexts(main.menuBar()->actions()),
      (QStringList{"&Загрузить", "&Открыть...", "Н&едавние", "&Сохранить", "|", "&Перенумеровать",
                   "&Новый", "|", "Показать &Google", "Настройки &карты..."}));
  QStringList markCommands = MarkedTexts(main.PopupMarks().actions());
  ASSERT_GE(markCommands.size(), 5);
  const QStringList exports = markCommands.mid(0, markCommands.size() - 5);
  for (const QString& item : exports) {
    EXPECT_TRUE(item.startsWith("Экспорт в ")) << item.toStdString();
  }
  EXPECT_EQ(
      markCommands.mid(exports.size()),
      (QStringList{"", "Удалить", "Выделить все", "Переместить в категорию", "Показать на карте"}));
  EXPECT_EQ(main.StatusFields().front().toStdString(), "Проект не открыт");

  main.Load1Click();
  ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
  EXPECT_EQ(main.windowTitle().toStdString(), "Проект :" + programDir + "[*]");
  const QStringList status = main.StatusFields();
  const int categories = main.Catalogue().CDCats().ViewCount();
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
  main.GrCats().setCurrentIndex(main.GrCats().Model().index(0, 1));
  const int marks = main.Catalogue().CDMarks().ViewCount();
  ASSERT_GT(marks, 0);
  QTest::keyClick(&main.GrCats(), Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(dialogs.confirmations[0])
                  .startsWith("Удалить категорию и её " + QString::number(marks) + " мет"))
      << dialogs.confirmations[0];
}

// Russian labels are longer: at the designed size a line's details still fit beside the
// categories with every title whole, and a missing icon's note shows whole.
TEST_F(RussianWindow, AtTheDesignedSizeALinesDetailsFit) {
  ShowLoaded();
  TfrmMain& main = *main_;
  ASSERT_EQ(main.size(), QSize(879, 483));
  DataGrid& cats = main.GrCats();
  cats.setCurrentIndex(cats.Model().index(2, cats.ColumnOf("name")));  // bridges: lines
  recordset::TRecordTable& marks = main.Catalogue().CDMarks();
  ASSERT_GT(marks.ViewCount(), 0);
  catalogue::SetMarkText(marks, catalogue::kMarkPicname, "old-drawbridge-1.png");
  QApplication::processEvents();

  DetailsPane& details = main.Details();
  EXPECT_FALSE(details.findChild<QWidget*>("DetailsColor1")->isHidden());
  EXPECT_EQ(details.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(details.verticalScrollBar()->maximum(), 0);
  EXPECT_GE(details.viewport()->width(), details.widget()->minimumSizeHint().width());
  auto* icon = details.findChild<QComboBox*>("DetailsIcon");
  EXPECT_EQ(icon->currentText(), "old-drawbridge-1.png (нет в библиотеке значков)");
  EXPECT_EQ(icon->toolTip(), "");
  for (const DataGrid* grid : {&cats, &main.GRMarks()}) {
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << grid->objectName().toStdString();
  }
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) {
  return orvenna::app::RunEditorTests(argc, argv, [](QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (orvenna::app::InstallTranslations(app)) return true;
    std::fprintf(stderr, "no Russian translation\n");
    return false;
  });
}
