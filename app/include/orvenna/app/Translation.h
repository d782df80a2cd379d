// The editor's translations, and the core's messages in the user's language.
#pragma once

#include <QString>

class QCoreApplication;

namespace orvenna::app {

// Installs the editor's translation and Qt's own for the user's language (the system
// locale); false when the editor has none for it, as for English.
bool InstallTranslations(QCoreApplication& app);

// A text of the core (a question, caption or message of the catalogue, the tables or the
// files) in the user's language: a fixed text as a whole, a message with names or numbers
// in it by its form; a text without a translation stays as it is.
QString TranslatedMessage(const QString& message);

}  // namespace orvenna::app
