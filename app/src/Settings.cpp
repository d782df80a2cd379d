// The window places, splitters and column widths the editor remembers.
#include "orvenna/app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>

#include "orvenna/app/DataGrid.h"
#include "orvenna/app/TableModel.h"

namespace orvenna::app::settings {
namespace {

constexpr int kRecentProjects = 10;
constexpr char kRecentKey[] = "recentProjects";

QString DialogKey(const QString& dialog) { return "dialogs/" + dialog + "/lastFolder"; }
QString WindowKey(const QMainWindow& window, const char* what) {
  return "windows/" + window.objectName() + "/" + what;
}
QString SplitterKey(const QMainWindow& window, const QSplitter& splitter) {
  return WindowKey(window, "splitters/") + splitter.objectName();
}
QString ColumnKey(const DataGrid& grid, int column) {
  return "columns/" + grid.objectName() + "/" +
         QString::fromStdString(grid.Model().FieldOf(column).FieldName());
}

// The splitters that have a name; one without is no lasting part of the window.
QList<QSplitter*> NamedSplitters(const QMainWindow& window) {
  QList<QSplitter*> named;
  for (QSplitter* splitter : window.findChildren<QSplitter*>()) {
    if (!splitter->objectName().isEmpty()) named << splitter;
  }
  return named;
}

}  // namespace

QVariant Value(const QString& key, const QVariant& fallback) {
  return QSettings().value(key, fallback);
}

void SetValue(const QString& key, const QVariant& value) { QSettings().setValue(key, value); }

QString LastFolder(const QString& dialog) {
  return QSettings().value(DialogKey(dialog)).toString();
}

void SetLastFolder(const QString& dialog, const QString& folder) {
  if (!folder.isEmpty()) QSettings().setValue(DialogKey(dialog), folder);
}

QStringList RecentProjects() { return QSettings().value(kRecentKey).toStringList(); }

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
  if (QCoreApplication::instance()) {
    settings->deleteLater();
  } else {
    delete settings;
  }
}

void SaveWindowLayout(const QMainWindow& window, bool withGeometry) {
  QSettings settings;
  if (withGeometry) settings.setValue(WindowKey(window, "geometry"), window.saveGeometry());
  for (const QSplitter* splitter : NamedSplitters(window)) {
    settings.setValue(SplitterKey(window, *splitter), splitter->saveState());
  }
  for (const DataGrid* grid : window.findChildren<DataGrid*>()) {
    for (int c = 0; c < grid->Model().columnCount(); ++c) {
      if (!grid->isColumnHidden(c)) settings.setValue(ColumnKey(*grid, c), grid->columnWidth(c));
    }
  }
}

void RestoreWindowLayout(QMainWindow& window, bool withGeometry) {
  QSettings settings;
  if (withGeometry) {
    window.restoreGeometry(settings.value(WindowKey(window, "geometry")).toByteArray());
  }
  for (QSplitter* splitter : NamedSplitters(window)) {
    splitter->restoreState(settings.value(SplitterKey(window, *splitter)).toByteArray());
  }
  for (DataGrid* grid : window.findChildren<DataGrid*>()) {
    for (int c = 0; c < grid->Model().columnCount(); ++c) {
      const int width = settings.value(ColumnKey(*grid, c)).toInt();
      if (!grid->isColumnHidden(c) && width > 0) grid->setColumnWidth(c, width);
    }
  }
}

}  // namespace orvenna::app::settings
