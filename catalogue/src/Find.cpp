// Finding marks by a part of their name or description.
#include "orvenna/catalogue/Find.h"

#include <map>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue {

bool MarkMatches(const recordset::TRecordTable& marks, const recordset::RowRef& row,
                 std::string_view text) {
  if (text.empty()) return true;
  return text::ContainsIgnoringCase(marks.FieldAt(kMarkName).TextIn(row), text) ||
         text::ContainsIgnoringCase(marks.FieldAt(kMarkDescr).TextIn(row), text);
}

std::vector<int> MatchingMarkRows(const recordset::TRecordTable& marks, std::string_view text) {
  std::vector<int> rows;
  if (!marks.Active()) return rows;
  for (int i = 0; i < marks.ViewCount(); ++i) {
    if (MarkMatches(marks, marks.RowAt(i), text)) rows.push_back(i);
  }
  return rows;
}

std::vector<FoundMark> FindMarksInAllCategories(const CatalogueWindow& window,
                                                std::string_view text) {
  const recordset::TRecordTable& cats = window.CDCats();
  const recordset::TRecordTable& marks = window.CDMarks();
  std::vector<FoundMark> found;
  if (!cats.Active() || !marks.Active()) return found;
  std::map<int32_t, std::vector<FoundMark>> byCategory;
  const std::vector<recordset::StoredRecord>& records = marks.Stored().records;
  const recordset::Field& categoryId = marks.FieldAt(kMarkCategoryId);
  for (const int record : marks.DefaultOrder()) {
    const recordset::RowRef row{0, record, &records[static_cast<size_t>(record) - 1].values};
    const recordset::Variant id = categoryId.VariantIn(row);
    if (id.IsNull() || !MarkMatches(marks, row, text)) continue;
    byCategory[id.AsInteger()].push_back(
        {id.AsInteger(), {}, marks.FieldAt(kMarkName).TextIn(row), record});
  }
  const recordset::Field& catId = cats.FieldAt(kCategoryId);
  const recordset::Field& catName = cats.FieldAt(kCategoryName);
  for (int i = 0; i < cats.ViewCount(); ++i) {
    const recordset::RowRef row = cats.RowAt(i);
    const recordset::Variant id = catId.VariantIn(row);
    if (id.IsNull()) continue;
    const auto it = byCategory.find(id.AsInteger());
    if (it == byCategory.end()) continue;
    const std::string name = catName.TextIn(row);
    for (FoundMark& mark : it->second) {
      mark.category = name;
      found.push_back(std::move(mark));
    }
    byCategory.erase(it);  // a second category of the same id shows the same marks once
  }
  return found;
}

bool GoToFoundMark(CatalogueWindow& window, const FoundMark& mark) {
  window.CDCats().CompletePendingEdit();
  window.CDMarks().CompletePendingEdit();
  window.SelectCategoryById(mark.categoryId);
  return window.CDMarks().SeekRecord(mark.record);
}

}  // namespace orvenna::catalogue
