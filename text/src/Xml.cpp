// Text escaped as XML character data.
#include "orvenna/text/Xml.h"

#include "orvenna/text/CodePage.h"

namespace orvenna::text {

// Copies unchanged runs whole and breaks them only at a replaced byte: for "a<b", "a" and "&lt;"
// go out at i = 1, plain becomes 2, and "b" follows after the loop.
void AppendXmlText(std::string& out, std::string_view text, const XmlTextOptions& options) {
  size_t plain = 0;  // the start of a run that goes out as it is
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    std::string_view reference;
    switch (c) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        if (options.quotes) reference = "&quot;";
        break;
      default:
        break;
    }
    // Without fromCodePage, bytes from 0x80 up pass through untouched, so the text must already be
    // in the output's encoding.
    const bool converted = options.fromCodePage && b >= 0x80;
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
    const bool blanked = options.blankControls && b < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (reference.empty() && !converted && !blanked) continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (!reference.empty()) {
      out.append(reference);
    } else if (blanked) {
      out.push_back(' ');
    } else {
      AppendUtf8(out, CodePageToUnicode(b));
    }
  }
  out.append(text.substr(plain));
}

}  // namespace orvenna::text
