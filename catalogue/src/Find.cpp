// Going to a mark found in any category.
#include "orvenna/catalogue/Find.h"

namespace orvenna::catalogue {

bool GoToFoundMark(CatalogueWindow& window, const FoundMark& mark) {
  // Both edits are completed before a cursor moves. The category is selected before the seek
  // because the marks are linked to it.
  window.CDCats().CompletePendingEdit();
  window.CDMarks().CompletePendingEdit();
  window.SelectCategoryById(mark.categoryId);
  return window.CDMarks().SeekRecord(mark.record);
}

}  // namespace orvenna::catalogue
