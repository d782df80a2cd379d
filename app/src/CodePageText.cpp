// The catalogues' code-page text as the widgets show it, and back.
#include "orvenna/app/CodePageText.h"

#include <QStringDecoder>

#include "orvenna/text/CodePage.h"

namespace orvenna::app {

QString FromCodePage(std::string_view bytes) {
  return QString::fromStdString(text::CodePageToUtf8(bytes));
}

std::string ToCodePage(const QString& text) { return text::Utf8ToCodePage(text.toStdString()); }

QString MessageText(const std::string& message) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString decoded = utf8(QByteArrayView(message.data(), static_cast<qsizetype>(message.size())));
  return utf8.hasError() ? FromCodePage(message) : decoded;
}

}  // namespace orvenna::app
