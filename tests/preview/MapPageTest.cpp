// The map page's text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "orvenna/preview/MapPage.h"
#include "orvenna/text/Files.h"

namespace orvenna::preview {
namespace {

using text::Extended80;

TEST(MapPageTest, PageText) {
  std::string page =
      MapPageText("Old pier", Extended80::FromDouble(59.9375), Extended80::FromDouble(30.5));
  // Compared in full, so a change to spacing, attribute order or line ends fails here. Without a
  // settings argument the page takes its default key and addresses. Coordinates have six decimals
  // with the latitude first, and no line break follows the closing tag.
  EXPECT_EQ(page,
            "<html xmlns:v=\"urn:schemas-microsoft-com:vml\">\r\n"
            "  <head>\r\n"
            "    <title>TAVI Marks</title>\r\n"
            "    <meta name=\"gmapkey\" content=\"kqzmwtr\" />\r\n"
            "    <script src=\"https://orvenna.example/gmapez/gmapez-2.js\" "
            "type=\"text/javascript\"></script>\r\n"
            "  </head>\r\n"
            "  <body>\r\n"
            "  <div class=\"GMapEZ GSmallZoomControl GSmallMapTypeControl\" style=\"width: 350px; "
            "height: 360px;\">\r\n"
            "  <a title=\"Old pier\" "
            "href=\"https://maps.google.com/maps?ll=59.937500,30.500000&spn=0.006130,0.009795&t=k&"
            "hl=en\">\r\n"
            "  </a>\r\n"
            "</div>\r\n"
            "  </body>\r\n"
            "</html>");
}

TEST(MapPageTest, SettingsAndNegativeCoordinates) {
  // The fields are the key, the script's address and the map's base address. The page adds
  // /maps?ll= to the base, which therefore has no slash at its end.
  MapSettings settings{"abc", "https://s.example/gmapez/gmapez-2.js", "https://m.example"};
  std::string page =
      MapPageText("", Extended80::FromDouble(-33.25), Extended80::FromDouble(-0.5), settings);
  EXPECT_NE(page.find("content=\"abc\""), std::string::npos);
  EXPECT_NE(page.find("<script src=\"https://s.example/gmapez/gmapez-2.js\""), std::string::npos);
  EXPECT_NE(page.find("<a title=\"\" href=\"https://m.example/maps?ll=-33.250000,-0.500000&"),
            std::string::npos);
}

TEST(MapPageTest, TitleUsesCharacterReferences) {
  // The ampersand of a reference just written is not escaped again, or the quote would come out as
  // &amp;quot;. The apostrophe can stay because the attribute stands in double quotes, and the
  // byte \xE9 passes unchanged.
  EXPECT_EQ(EscapeTitle("a\"b&c<d>e'\xE9"), "a&quot;b&amp;c&lt;d&gt;e'\xE9");
}

// An HTML parser finds the attribute ending where the page ends it and gives back the title.
TEST(MapPageTest, BrowserParserReadsTheTitleBack) {
  // The random number in the name keeps test runs at the same time from writing to one file.
  std::random_device rd;
  auto path = std::filesystem::temp_directory_path() /
              ("orvenna-preview-" + std::to_string(rd()) + ".html");
  // The quote followed by > would end both the attribute and the tag if it were not escaped, and
  // the script element would then raise the count.
  const std::string title = "\"quoted\" & <b>bold</b> \"> <script>x</script>";
  text::WriteFileAtomically(path.string(), MapPageText(title, Extended80::FromDouble(59.9375),
                                                       Extended80::FromDouble(30.5)));
  // The first query prints the title as the parser sees it and the second counts the script
  // elements. The echo adds a line break between them, hence the empty line in the expected
  // output.
  std::string command = "xmllint --html --xpath 'string(//a/@title)' '" + path.string() +
                        "' 2>/dev/null; echo; xmllint --html --xpath 'count(//script)' '" +
                        path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The result is a wait status and not an exit code, so it has to be taken apart below. It tells
  // of the last command in the line, the count.
  int rc = ::pclose(pipe);
  std::filesystem::remove(path);
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  EXPECT_EQ(out, title + "\n\n1\n");  // the title, then one script element
}

}  // namespace
}  // namespace orvenna::preview
