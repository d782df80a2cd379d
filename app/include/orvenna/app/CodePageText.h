// The catalogues' code-page text as the widgets show it, and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orvenna::app {

// Table text (the catalogues' code page) for the widgets, and back.
QString FromCodePage(std::string_view bytes);
std::string ToCodePage(const QString& text);

// A message for the user: UTF-8 when it is well-formed, otherwise code-page text (messages
// that quote table values).
QString MessageText(const std::string& message);

}  // namespace orvenna::app
