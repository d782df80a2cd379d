// The datapacket parameters that have a type of their own.
#include "Params.h"

#include <algorithm>
#include <array>

namespace orvenna::datapacket::detail {

bool IsListedParam(std::string_view name) {
  // The size must equal the number of names: with fewer, the remaining entries would be empty and
  // an empty name would count as listed.
  static constexpr std::array<std::string_view, 22> kNames = {
      "UNIQUE_KEY", "DEFAULT_ORDER", "CHANGE_LOG", "PRIMARY_KEY",   "MD_SEMANTICS", "SERVER_COL",
      "SUBTYPE",    "TABLENAME",     "TYPENAME",   "DATASET_DELTA", "READONLY",     "CALCULATED",
      "DELTA",      "DECIMALS",      "WIDTH",      "LCID",          "UPDATEMODE",   "AUTOINCVALUE",
      "MINVALUE",   "MAXVALUE",      "DEFVALUE",   "MD_FIELDLINKS",
  };
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::string AttrName(std::string_view columnName) {
  std::string a(columnName);
  for (char& c : a) {
    switch (c) {
      case ' ':
      case '(':
      case ')':
      case '#':
      case '*':
      case '!':
      case '$':
      case '%':
      case '?':
      // Markup: a name read as written may hold a reference that the row cannot spell.
      case '&':
      case ';':
      case '<':
      case '"':
      case '\'':
        c = '_';
        break;
      default:
        break;
    }
  }
  return a;
}

}  // namespace orvenna::datapacket::detail
