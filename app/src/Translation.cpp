// The editor's translations and the forms of the core's messages.
#include "orvenna/app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <vector>

namespace orvenna::app {
namespace {

constexpr char kContext[] = "Messages";

// The core's texts that the user sees. Forms with %1, %2 ... stand for the messages that
// carry names or numbers; the more particular forms come first.
constexpr const char* kCoreTexts[] = {
    // the program's name in its message boxes, as the desktop entry gives it
    QT_TRANSLATE_NOOP("Messages", "Orvenna Marks Editor"),
    // captions and questions of the catalogue window
    QT_TRANSLATE_NOOP("Messages", "Edit Marks"),
    QT_TRANSLATE_NOOP("Messages", "Project :%1"),
    QT_TRANSLATE_NOOP("Messages", "Create Backup File Error"),
    QT_TRANSLATE_NOOP("Messages", "Save Changes?"),
    QT_TRANSLATE_NOOP("Messages", "Have changes..."),
    QT_TRANSLATE_NOOP("Messages",
                      "Reindex renumbers the marks and clears the undo history. Reindex now?"),
    QT_TRANSLATE_NOOP("Messages", "Reindex"),
    QT_TRANSLATE_NOOP("Messages", "Select Main Directory"),
    QT_TRANSLATE_NOOP("Messages", "Delete record?"),
    QT_TRANSLATE_NOOP("Messages", "Delete all selected records?"),
    QT_TRANSLATE_NOOP("Messages", "Confirm"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.kml)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.wpt)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.kmz)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.gpx)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.geojson)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.gpkg)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.csv)"),
    QT_TRANSLATE_NOOP("Messages", "Track Files ( *.zip)"),
    QT_TRANSLATE_NOOP("Messages", "Import Marks"),
    QT_TRANSLATE_NOOP("Messages", "Mark Files"),
    QT_TRANSLATE_NOOP("Messages", "All Files (*.* )"),
    // files
    QT_TRANSLATE_NOOP("Messages", "Cannot open file \"%1\". %2"),
    QT_TRANSLATE_NOOP("Messages", "Cannot create file \"%1\". %2"),
    QT_TRANSLATE_NOOP("Messages", "Cannot create folder \"%1\". %2"),
    QT_TRANSLATE_NOOP("Messages", "Cannot load icon \"%1\". %2"),
    QT_TRANSLATE_NOOP("Messages", "Cannot encode icon. %1"),
    QT_TRANSLATE_NOOP("Messages", "No such file or directory."),
    QT_TRANSLATE_NOOP("Messages", "Permission denied."),
    QT_TRANSLATE_NOOP("Messages", "Is a directory."),
    QT_TRANSLATE_NOOP("Messages", "Not a directory."),
    QT_TRANSLATE_NOOP("Messages", "No space left on device."),
    QT_TRANSLATE_NOOP("Messages", "Read-only file system."),
    QT_TRANSLATE_NOOP("Messages", "File too large."),
    QT_TRANSLATE_NOOP("Messages", "Image too large."),
    // the map's offline tiles
    QT_TRANSLATE_NOOP("Messages", "\"%1\" is not an MBTiles file: it is not an SQLite database."),
    QT_TRANSLATE_NOOP("Messages", "\"%1\" is not an MBTiles file: it has no table of tiles."),
    QT_TRANSLATE_NOOP("Messages", "\"%1\" holds vector tiles, which the map cannot draw."),
    QT_TRANSLATE_NOOP("Messages", "Cannot read the MBTiles file \"%1\". %2"),
    // the catalogue
    QT_TRANSLATE_NOOP("Messages", "No category with id %1."),
    QT_TRANSLATE_NOOP("Messages", "No row %1 in category %2."),
    QT_TRANSLATE_NOOP("Messages", "The marks datapacket has no %1 element."),
    QT_TRANSLATE_NOOP("Messages", "The marks datapacket is too large to renumber."),
    QT_TRANSLATE_NOOP("Messages", "The renumbered marks could not be written as text."),
    QT_TRANSLATE_NOOP("Messages", "Document is empty (line 1)."),
    QT_TRANSLATE_NOOP("Messages", "Cannot import \"%1\": there is no category to import into."),
    QT_TRANSLATE_NOOP("Messages", "Cannot import \"%1\": %2"),
    QT_TRANSLATE_NOOP("Messages", "its extension is none of %1 and %2."),
    // the catalogue on disk, with other programs
    QT_TRANSLATE_NOOP("Messages",
                      "The catalogue \"%1\" is in use by %2 (process %3): try again when it is "
                      "done."),
    QT_TRANSLATE_NOOP("Messages",
                      "The catalogue \"%1\" is in use by process %2: try again when it is done."),
    QT_TRANSLATE_NOOP("Messages",
                      "The catalogue \"%1\" is in use by another program: try again when it is "
                      "done."),
    QT_TRANSLATE_NOOP("Messages",
                      "The files of the catalogue \"%1\" were changed by another program since "
                      "this window read them: nothing was saved."),
    QT_TRANSLATE_NOOP("Messages",
                      "\"%1\" as this window read it is no longer at hand: it was written over."),
    QT_TRANSLATE_NOOP("Messages", "Reload the files and drop this window's changes?"),
    QT_TRANSLATE_NOOP("Messages", "Reload"),
    QT_TRANSLATE_NOOP("Messages", "No catalogue is open."),
    // a mark's details
    QT_TRANSLATE_NOOP("Messages", "No mark to edit: no project is open."),
    QT_TRANSLATE_NOOP("Messages", "No mark to edit."),
    QT_TRANSLATE_NOOP("Messages", "%1 \"%2\" is not a number of degrees."),
    QT_TRANSLATE_NOOP("Messages", "%1 %2 is out of range: it must lie within %3 and %4."),
    QT_TRANSLATE_NOOP("Messages", "%1 takes at most %2 characters."),
    QT_TRANSLATE_NOOP("Messages", "Longitude"),
    QT_TRANSLATE_NOOP("Messages", "Latitude"),
    QT_TRANSLATE_NOOP("Messages", "Name"),
    QT_TRANSLATE_NOOP("Messages", "Description"),
    QT_TRANSLATE_NOOP("Messages", "Icon name"),
    QT_TRANSLATE_NOOP("Messages", "The text"),
    // the tables
    QT_TRANSLATE_NOOP("Messages", "Field '%1' not found."),
    QT_TRANSLATE_NOOP("Messages", "Field '%1' cannot be modified."),
    QT_TRANSLATE_NOOP("Messages", "Field value required."),
    QT_TRANSLATE_NOOP("Messages", "Trying to modify read-only field."),
    QT_TRANSLATE_NOOP("Messages", "Invalid value for field '%1'."),
    QT_TRANSLATE_NOOP("Messages", "'%1' is not a valid integer value for field '%2'."),
    QT_TRANSLATE_NOOP("Messages", "'%1' is not a valid boolean value for field '%2'."),
    QT_TRANSLATE_NOOP("Messages", "%1 is not a valid value for field '%2'."),
    QT_TRANSLATE_NOOP("Messages", "Cannot perform this operation on a closed dataset."),
    QT_TRANSLATE_NOOP("Messages", "Cannot perform this operation on an empty dataset."),
    QT_TRANSLATE_NOOP("Messages", "Cannot undo while a record is being edited."),
    QT_TRANSLATE_NOOP("Messages", "Cannot redo while a record is being edited."),
    QT_TRANSLATE_NOOP("Messages", "Invalid data packet."),
    QT_TRANSLATE_NOOP("Messages", "Missing data provider or data packet."),
    QT_TRANSLATE_NOOP("Messages", "Binary datapackets are not supported."),
    QT_TRANSLATE_NOOP("Messages", "%1: %2"),
};

struct Form {
  QString source;
  QRegularExpression pattern;
};

// The forms with placeholders, as patterns that take the placeholders' texts.
const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = [] {
    static const QRegularExpression placeholder("%[1-9]");
    std::vector<Form> list;
    for (const char* text : kCoreTexts) {
      const QString source = QString::fromUtf8(text);
      if (!source.contains(placeholder)) continue;
      QStringList literals = source.split(placeholder);
      for (QString& literal : literals) literal = QRegularExpression::escape(literal);
      const QString pattern = literals.join("(.*)");
      list.push_back({source, QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                 QRegularExpression::DotMatchesEverythingOption)});
    }
    return list;
  }();
  return forms;
}

// The translated form with %1 ... replaced in one pass, so that no filled text is read again.
QString Fill(const QString& form, const QStringList& parts) {
  QString out;
  for (qsizetype i = 0; i < form.size(); ++i) {
    const int n = i + 1 < form.size() ? form[i + 1].digitValue() : -1;
    if (form[i] == u'%' && n >= 1 && n <= parts.size()) {
      out += parts[n - 1];
      ++i;
    } else {
      out += form[i];
    }
  }
  return out;
}

}  // namespace

bool InstallTranslations(QCoreApplication& app) {
  auto* own = new QTranslator(&app);
  if (!own->load(QLocale(), "orvenna-marks-editor", "_", ":/i18n")) {
    delete own;
    return false;
  }
  // Qt's own texts: the buttons of the message boxes, the file dialogs, --help.
  auto* qt = new QTranslator(&app);
  if (qt->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
  QCoreApplication::installTranslator(own);
  return true;
}

QString TranslatedMessage(const QString& message) {
  const QByteArray source = message.toUtf8();
  const QString whole = QCoreApplication::translate(kContext, source.constData());
  if (whole != message) return whole;
  for (const Form& form : Forms()) {
    const QRegularExpressionMatch match = form.pattern.match(message);
    if (!match.hasMatch()) continue;
    const QString translated = QCoreApplication::translate(kContext, form.source.toUtf8());
    QStringList parts;
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
      parts << TranslatedMessage(match.captured(i));
    }
    return Fill(translated, parts);
  }
  return message;
}

}  // namespace orvenna::app
