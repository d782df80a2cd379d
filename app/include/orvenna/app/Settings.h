// What the editor remembers between runs.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>

class QSplitter;
class QWidget;

namespace orvenna::app {

// What the editor remembers between runs, in the desktop's usual place for settings
// (QSettings with the application's organisation and name).
namespace settings {

// Any other setting, by its key ("group/name"); the fallback while it was never set.
QVariant Value(const QString& key, const QVariant& fallback = {});
void SetValue(const QString& key, const QVariant& value);
void Remove(const QString& key);

// The folder a dialog showed last; empty before its first use.
QString LastFolder(const QString& dialog);
void SetLastFolder(const QString& dialog, const QString& folder);

// The project folders opened, the latest first, without repeats.
QStringList RecentProjects();
void AddRecentProject(const QString& folder);

// A window's place and size, by its object name; restoring keeps it where it was never saved.
void SaveWindowGeometry(const QWidget& window);
void RestoreWindowGeometry(QWidget& window);

// A splitter's sizes, by the object names of its window and itself; restoring keeps them where
// they were never saved and answers whether they were.
void SaveSplitter(const QWidget& window, const QSplitter& splitter);
bool RestoreSplitter(const QWidget& window, QSplitter& splitter);

// A grid column's width, by the grid's object name and the column's field; 0 when never saved.
int ColumnWidth(const QString& grid, const std::string& field);
void SetColumnWidth(const QString& grid, const std::string& field, int width);

}  // namespace settings
}  // namespace orvenna::app
