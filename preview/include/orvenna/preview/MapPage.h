// The map page's built-in settings.
#pragma once

#include <string>
#include <string_view>

#include "orvenna/text/Extended80.h"

namespace orvenna::preview {

// The built-in settings of the map page, in one place.
inline constexpr std::string_view kDefaultMapKey = "kqzmwtr";
inline constexpr std::string_view kDefaultMapScriptAddress =
    "https://orvenna.example/gmapez/gmapez-2.js";
inline constexpr std::string_view kDefaultMapSiteAddress = "https://maps.google.com";

struct MapSettings {
  std::string mapKey{kDefaultMapKey};
  std::string scriptAddress{kDefaultMapScriptAddress};  // absolute address of the script
  std::string siteAddress{kDefaultMapSiteAddress};      // scheme and host, no trailing '/'
};

// The page that shows one position on a map, with the title (single-byte text, typically
// the mark's description) on its link. CR LF after every line but the last.
std::string MapPageText(std::string_view title, const text::Extended80& latitude,
                        const text::Extended80& longitude, const MapSettings& settings = {});

// The title as attribute text: & < > and " become character references.
std::string EscapeTitle(std::string_view title);

}  // namespace orvenna::preview
