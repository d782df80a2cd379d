// What the editor remembers between runs.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QMainWindow;

namespace orvenna::app {

class DataGrid;

// What the editor remembers between runs, in the desktop's usual place for settings
// (QSettings with the application's organisation and name).
namespace settings {

// Any other setting, by its key ("group/name"); the fallback while it was never set.
QVariant Value(const QString& key, const QVariant& fallback = {});
void SetValue(const QString& key, const QVariant& value);

// The folder a dialog showed last; empty before its first use.
QString LastFolder(const QString& dialog);
void SetLastFolder(const QString& dialog, const QString& folder);

// The project folders opened, the latest first, without repeats.
QStringList RecentProjects();
void AddRecentProject(const QString& folder);

// A window's place and size, the sizes of its named splitters and the column widths of its
// grids, by the object names of the window and its parts. Without geometry the window's
// place is neither saved nor restored; restoring keeps whatever was never saved.
void SaveWindowLayout(const QMainWindow& window, bool withGeometry);
void RestoreWindowLayout(QMainWindow& window, bool withGeometry);

}  // namespace settings
}  // namespace orvenna::app
