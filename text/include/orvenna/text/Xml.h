// Text escaped as XML character data.
#pragma once

#include <string>
#include <string_view>

namespace orvenna::text {

struct XmlTextOptions {
  // '"' as &quot;, for attribute values in double quotes.
  bool quotes = false;
  // The text is code-page text, written out as UTF-8.
  bool fromCodePage = false;
  // Control characters that XML cannot carry (all but tab, LF and CR) become spaces.
  bool blankControls = false;
};

// Appends text as XML character data: & < and > (and with `quotes` also ") become character
// references; every other byte goes out as it is unless the options say otherwise.
void AppendXmlText(std::string& out, std::string_view text, const XmlTextOptions& options = {});

}  // namespace orvenna::text
