// Text escaped as XML character data.
#include <gtest/gtest.h>

#include "orvenna/text/Xml.h"

namespace orvenna::text {
namespace {

TEST(XmlText, ReferencesAndTheOptions) {
  struct Case {
    std::string text;
    XmlTextOptions options;
    std::string expected;
  } cases[] = {
      {"", {}, ""},
      {"plain", {}, "plain"},
      {"a&b<c>d\"e'f", {}, "a&amp;b&lt;c&gt;d\"e'f"},
      {"a&b<c>d\"e'f", {.quotes = true}, "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"&&", {.quotes = true}, "&amp;&amp;"},
      // Bytes of the code page pass as they are unless converted.
      {"\xcf\xe8\xf0 &", {}, "\xcf\xe8\xf0 &amp;"},
      {"\xcf\xe8\xf0 &", {.fromCodePage = true}, "\xd0\x9f\xd0\xb8\xd1\x80 &amp;"},
      {"\x98", {.fromCodePage = true}, "\xef\xbf\xbd"},
      // Tab, LF and CR are XML characters; the other controls are not.
      {std::string("a\x01\tb\n\r\x1f\0c", 9), {.blankControls = true}, "a \tb\n\r  c"},
      {std::string("a\x01", 2), {}, std::string("a\x01", 2)},
      {"\x01<\xb8\"",
       {.quotes = true, .fromCodePage = true, .blankControls = true},
       " &lt;\xd1\x91&quot;"},
  };
  for (const Case& c : cases) {
    std::string out = "kept:";
    AppendXmlText(out, c.text, c.options);
    EXPECT_EQ(out, "kept:" + c.expected) << c.text;
  }
}

}  // namespace
}  // namespace orvenna::text
