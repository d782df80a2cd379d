// The editor's translations, and the core's messages in the user's language.
#pragma once

#include <QString>

#include "orvenna/text/Message.h"

class QCoreApplication;

namespace orvenna::app {

// Installs the editor's translation and Qt's own for the user's language (the system
// locale); false when the editor has none for it, as for English.
bool InstallTranslations(QCoreApplication& app);

// A fixed text of the core (a question or caption of the catalogue) in the user's language;
// a text without a translation stays as it is.
QString TranslatedMessage(const QString& message);

// A message of the core in the user's language: its form and those of the messages it
// carries translated, its values (names, numbers, table text in the code page) as they are.
QString TranslatedMessage(const text::Message& message);

}  // namespace orvenna::app
