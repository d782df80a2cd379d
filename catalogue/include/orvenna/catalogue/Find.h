// Going to a mark found in any category.
#pragma once

#include <cstdint>
#include <string>

#include "orvenna/catalogue/CatalogueWindow.h"

namespace orvenna::catalogue {

// A match in any category: the category's id and name, the mark's name and the record
// number of its version.
struct FoundMark {
  int32_t categoryId = 0;
  std::string category, name;
  int32_t record = 0;
};

// Makes the found mark's category current, then the mark; false when the mark is no longer
// there (changed or deleted since it was found), with its category current when that is.
bool GoToFoundMark(CatalogueWindow& window, const FoundMark& mark);

}  // namespace orvenna::catalogue
