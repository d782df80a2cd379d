// The editor tests' fixture: a window on a fresh sample, driven by real events.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/testsupport/ScriptedDialogs.h"

namespace orvenna::app {

using recordset::TableState;
using recordset::TRecordTable;

using testsupport::ScriptedDialogs;

// Captions as shown, without the mnemonics' markers.
inline QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (const QAction* a : actions) texts << QString(a->text()).remove(u'&');
  return texts;
}

// The window's caption; its title carries Qt's unsaved-changes placeholder after it.
inline std::string Caption(const QWidget& window) {
  QString title = window.windowTitle();
  EXPECT_TRUE(title.endsWith("[*]")) << title.toStdString();
  title.chop(3);
  return title.toStdString();
}

// The bundled sample catalogue in the program's folder, and a main window on it.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    programDir_ = dir_.path().toStdString() + "/";
    const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + programDir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    main_ = std::make_unique<TfrmMain>(dialogs_, programDir_);
  }

  TRecordTable& Cats() { return main_->Catalogue().CDCats(); }
  TRecordTable& Marks() { return main_->Catalogue().CDMarks(); }

  // Makes a category current through the categories grid.
  void PickCategory(TfrmMain& window, int row) {
    DataGrid& grid = window.GrCats();
    grid.setCurrentIndex(grid.Model().index(row, grid.ColumnOf("name")));
  }
  // The first categories-grid row whose category shows at least `marks` marks.
  int CategoryWith(int marks) {
    for (int row = 0; row < Cats().ViewCount(); ++row) {
      PickCategory(*main_, row);
      if (Marks().ViewCount() >= marks) return row;
    }
    ADD_FAILURE() << "no category with " << marks << " marks";
    return 0;
  }
  void Click(DataGrid& grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect cell = grid.visualRect(grid.Model().index(row, grid.ColumnOf("name")));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
  }
  // The main window in front, where the keyboard's commands reach it.
  void ShowInFront() {
    main_->show();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
  }
  // ShowLoaded with the window on the screen first, as the pictures want it.
  void ShowLoadedOnScreen() {
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    main_->Load1Click();
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  }
  void ShowLoaded() {
    main_->show();
    main_->Load1Click();
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  }
  std::string NameAt(int row) { return Marks().FieldNamed("name").TextIn(Marks().RowAt(row)); }

  QTemporaryDir dir_;
  std::string programDir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<TfrmMain> main_;
};

// The main of an editor test program: Qt's offscreen platform unless one is named, settings
// of the run's own (the user's never reach the tests), and `prepare` once the application
// exists; a false from it ends the run.
// Drags a splitter's handle by `by` pixels, as the mouse does.
inline void DragHandle(QWidget* handle, QPoint by) {
  const QPoint from = handle->rect().center();
  const QPoint start = handle->mapToGlobal(from);  // the handle moves along
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
  for (const QPoint step : {by / 2, by}) {
    const QPoint global = start + step;
    QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(global), global, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
  }
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(start));
  QApplication::processEvents();
}

inline int RunEditorTests(int argc, char** argv,
                          const std::function<bool(QApplication&)>& prepare = {}) {
  // No display in CI; the browser's sandbox refuses to start as root.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  RegisterMapScheme();
  QApplication app(argc, argv);
  // The tiles the maps keep, apart from the user's.
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  if (prepare && !prepare(app)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace orvenna::app
