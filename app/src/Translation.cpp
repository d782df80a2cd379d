// The editor's translations, and the core's messages in the user's language.
#include "orvenna/app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "orvenna/app/CodePageText.h"

namespace orvenna::app {
namespace {

// The context of the core's texts in the translation.
constexpr char kContext[] = "Messages";

}  // namespace

bool InstallTranslations(QCoreApplication& app) {
  auto* own = new QTranslator(&app);
  // Looks in the program's resources for the user's locale, going from the more particular file
  // name to the more general one. Without a match the function returns false before loading Qt's
  // texts, so that a program otherwise in English does not get buttons in another language.
  if (!own->load(QLocale(), "orvenna-marks-editor", "_", ":/i18n")) {
    delete own;
    return false;
  }
  // Qt's own texts: the buttons of the message boxes, the file dialogs, --help.
  auto* qt = new QTranslator(&app);
  // Missing Qt texts are not a failure: the program's own translation is still installed and the
  // result is true.
  if (qt->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
  // Qt asks the translator installed last first, so the program's own texts take precedence over
  // Qt's.
  QCoreApplication::installTranslator(own);
  return true;
}

QString TranslatedMessage(const QString& message) {
  return QCoreApplication::translate(kContext, message.toUtf8().constData());
}

QString TranslatedMessage(const text::Message& message) {
  const std::string worded = message.Worded(
      [](const std::string& form) {
        // A text with no form of its own may quote table text in the code page.
        const QString translated = QCoreApplication::translate(kContext, form.c_str());
        return (translated == QString::fromUtf8(form) ? MessageText(form) : translated)
            .toStdString();
      },
      [](const std::string& value) { return MessageText(value).toStdString(); });
  return QString::fromStdString(worded);
}

}  // namespace orvenna::app
