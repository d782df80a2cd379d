// The window places, splitters and column widths the editor remembers.
#include "orvenna/app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSplitter>

namespace orvenna::app::settings {
namespace {

// Thin access to QSettings for values the editor keeps between runs. Nearly every call makes a
// short-lived QSettings of its own, so the application's names must be set before the first call.
// Window and splitter keys are built from Qt object names: renaming an object loses what was
// stored for it, and two with the same name share one entry.
constexpr int kRecentProjects = 10;
constexpr char kRecentKey[] = "recentProjects";

QString DialogKey(const QString& dialog) { return "dialogs/" + dialog + "/lastFolder"; }
QString WindowKey(const QWidget& window, const QString& what) {
  return "windows/" + window.objectName() + "/" + what;
}
// Window "main" with splitter "left" gives "windows/main/splitters/left".
QString SplitterKey(const QWidget& window, const QSplitter& splitter) {
  return WindowKey(window, "splitters/" + splitter.objectName());
}
QString ColumnKey(const QString& grid, const std::string& field) {
  return "columns/" + grid + "/" + QString::fromStdString(field);
}

}  // namespace

// The fallback is used only for a missing key; a stored value of the wrong kind comes back as it
// is.
QVariant Value(const QString& key, const QVariant& fallback) {
  return QSettings().value(key, fallback);
}

void SetValue(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

void Remove(const QString& key) { QSettings().remove(key); }

QString LastFolder(const QString& dialog) {
  return QSettings().value(DialogKey(dialog)).toString();
}

// An empty folder is ignored, so it cannot wipe out the one remembered.
void SetLastFolder(const QString& dialog, const QString& folder) {
  if (!folder.isEmpty()) QSettings().setValue(DialogKey(dialog), folder);
}

QStringList RecentProjects() { return QSettings().value(kRecentKey).toStringList(); }

// Cleaning makes "a/b/" and "a/b" one entry. An entry already listed moves to the front; an
// eleventh pushes out the last.
void AddRecentProject(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  QStringList recent = RecentProjects();
  recent.removeAll(clean);
  recent.prepend(clean);
  while (recent.size() > kRecentProjects) recent.removeLast();
  // Every reader in the program sees the list at once; its file is written once the program
  // is back in its event loop, so that an open paints before the disk is waited on.
  auto* settings = new QSettings(QCoreApplication::instance());
  settings->setValue(kRecentKey, recent);
  // deleteLater needs an application. If the event loop never resumes, the application deletes the
  // object as its parent.
  if (QCoreApplication::instance()) {
    settings->deleteLater();
  } else {
    delete settings;
  }
}

void SaveWindowGeometry(const QWidget& window) {
  QSettings().setValue(WindowKey(window, "geometry"), window.saveGeometry());
}

// With nothing stored the byte array is empty, and Qt leaves the window as it is.
void RestoreWindowGeometry(QWidget& window) {
  window.restoreGeometry(QSettings().value(WindowKey(window, "geometry")).toByteArray());
}

void SaveSplitter(const QWidget& window, const QSplitter& splitter) {
  QSettings().setValue(SplitterKey(window, splitter), splitter.saveState());
}

// False means that nothing was stored or Qt refused the state, so the caller can tell that the
// sizes were not restored.
bool RestoreSplitter(const QWidget& window, QSplitter& splitter) {
  const QVariant state = QSettings().value(SplitterKey(window, splitter));
  return state.isValid() && splitter.restoreState(state.toByteArray());
}

// 0 stands for no stored width.
int ColumnWidth(const QString& grid, const std::string& field) {
  return QSettings().value(ColumnKey(grid, field)).toInt();
}

void SetColumnWidth(const QString& grid, const std::string& field, int width) {
  QSettings().setValue(ColumnKey(grid, field), width);
}

}  // namespace orvenna::app::settings
