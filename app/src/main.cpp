// The desktop editor: one main window, and one more for each further folder given.
//   orvenna-marks-editor [DIR...]

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <clocale>

#include "orvenna/app/CommandLine.h"
#include "orvenna/app/Dialogs.h"
#include "orvenna/app/MainWindow.h"
#include "orvenna/app/MapPanel.h"
#include "orvenna/app/Translation.h"

namespace {

void Describe() {
  QCoreApplication::setApplicationName(orvenna::app::kApplicationTitle);
  QCoreApplication::setOrganizationName(ORVENNA_SETTINGS_ORGANIZATION);
  QCoreApplication::setApplicationVersion(ORVENNA_VERSION);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (orvenna::app::AsksOnlyForInformation(argc, argv)) {
    // Answered without a window system, so that it works without a display.
    QCoreApplication app(argc, argv);
    Describe();
    orvenna::app::InstallTranslations(app);
    orvenna::app::ParseCommandLine(app);  // prints the answer and ends the program
    return 0;
  }
  // The browser's sandbox refuses to start as root; it stays on for everyone else.
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  orvenna::app::RegisterMapScheme();
  QApplication app(argc, argv);
  // Qt takes the user's locale; numbers are written with a full stop whatever it is.
  std::setlocale(LC_NUMERIC, "C");
  Describe();
  QApplication::setDesktopFileName(ORVENNA_APP_ID);
  QApplication::setWindowIcon(QIcon::fromTheme(ORVENNA_APP_ID));
  orvenna::app::InstallTranslations(app);

  const QStringList folders = orvenna::app::ParseCommandLine(app);

  orvenna::app::QtDialogs dialogs;
  orvenna::app::TfrmMain frmMain(dialogs,
                                 QCoreApplication::applicationDirPath().toStdString() + "/");
  frmMain.RememberLayout();
  frmMain.show();
  frmMain.OpenFolders(folders);
  return app.exec();
}
