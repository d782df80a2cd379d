// The desktop editor: one main window; "Load" opens the catalogue beside the program.

#include <unistd.h>

#include <QApplication>
#include <clocale>

#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"

int main(int argc, char* argv[]) {
  // The browser's sandbox refuses to start as root; it stays on for everyone else.
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Qt takes the user's locale; numbers are written with a full stop whatever it is.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(orvenna::app::kApplicationTitle);

  orvenna::app::QtDialogs dialogs;
  orvenna::app::TfrmMain frmMain(dialogs,
                                 QCoreApplication::applicationDirPath().toStdString() + "/");
  frmMain.show();
  return app.exec();
}
