// The map page's built-in settings.
#include "orvenna/preview/MapPage.h"

#include "orvenna/text/Xml.h"

namespace orvenna::preview {

std::string EscapeTitle(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  // The title ends up inside a double-quoted attribute, where a bare quote would close it early.
  text::AppendXmlText(out, title, {.quotes = true});
  return out;
}

// Only the title is escaped here. The three settings go into double-quoted attributes exactly as
// given, so they must already be fit for that.
std::string MapPageText(std::string_view title, const text::Extended80& latitude,
                        const text::Extended80& longitude, const MapSettings& settings) {
  std::string page;
  page.append("<html xmlns:v=\"urn:schemas-microsoft-com:vml\">\r\n");
  page.append("  <head>\r\n");
  page.append("    <title>TAVI Marks</title>\r\n");
  page.append("    <meta name=\"gmapkey\" content=\"" + settings.mapKey + "\" />\r\n");
  page.append("    <script src=\"" + settings.scriptAddress +
              "\" type=\"text/javascript\"></script>\r\n");
  page.append("  </head>\r\n");
  page.append("  <body>\r\n");
  page.append(
      "  <div class=\"GMapEZ GSmallZoomControl GSmallMapTypeControl\" style=\"width: 350px; "
      "height: 360px;\">\r\n");
  page.append("  <a title=\"" + EscapeTitle(title) + "\" href=\"" + settings.siteAddress +
              "/maps?ll=");
  // Latitude goes before longitude in the link, the reverse of the order in a stored TMarkPoint.
  // Both numbers are appended straight to the page, so these calls must stay between the two
  // halves of the address.
  text::AppendFixed6(page, latitude);
  page.push_back(',');
  text::AppendFixed6(page, longitude);
  page.append("&spn=0.006130,0.009795&t=k&hl=en\">\r\n");
  page.append("  </a>\r\n");
  page.append("</div>\r\n");
  page.append("  </body>\r\n");
  page.append("</html>");
  return page;
}

}  // namespace orvenna::preview
