// Finding marks by a part of their name or description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::catalogue {

// Finding marks by a part of their name or description, letters compared without regard to
// case (Latin and Cyrillic). Texts are code-page text; nothing moves a cursor unless it says so.

// Whether the mark on that row has the text in its name or description; every mark has the
// empty text.
bool MarkMatches(const recordset::TRecordTable& marks, const recordset::RowRef& row,
                 std::string_view text);

// The rows (0-based) of the marks view, the current category's marks, that match.
std::vector<int> MatchingMarkRows(const recordset::TRecordTable& marks, std::string_view text);

// A match in any category: the category's id and name, the mark's name and the record
// number of its version.
struct FoundMark {
  int32_t categoryId = 0;
  std::string category, name;
  int32_t record = 0;
};

// The matching marks of every category, the categories in their view order and each one's
// marks in the order they were stored; a mark that no category shows is not found.
std::vector<FoundMark> FindMarksInAllCategories(const CatalogueWindow& window,
                                                std::string_view text);

// Makes the found mark's category current, then the mark; false when the mark is no longer
// there (changed or deleted since it was found), with its category current when that is.
bool GoToFoundMark(CatalogueWindow& window, const FoundMark& mark);

}  // namespace orvenna::catalogue
