// Stored tables and windows of the catalogue's schema for the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::recordset::testing {

inline constexpr size_t kMarkName = catalogue::kMarkName;
inline constexpr size_t kMarkCategory = catalogue::kMarkCategoryId;

// Categories with the given ids, named "c<id>".
inline StoredTable Cats(const std::vector<int32_t>& ids, std::optional<int32_t> autoInc = 100) {
  StoredTable t;
  t.columns = catalogue::CategoryFileColumns();
  t.autoIncValue = autoInc;
  RecordLayout layout = t.Layout();
  RecordBuilder b(layout);
  for (int32_t id : ids) {
    b.SetInt(0, id);
    b.SetBytes(1, "c" + std::to_string(id));
    t.records.push_back({kStateUnchanged, b.Build()});
  }
  return t;
}

// Marks in row order, the i-th (from 1) with id i and name "m<i>", in the given categories.
inline StoredTable Marks(const std::vector<std::optional<int32_t>>& categories,
                         std::optional<int32_t> autoInc = 1000) {
  StoredTable t;
  t.columns = catalogue::MarkFileColumns();
  t.autoIncValue = autoInc;
  RecordLayout layout = t.Layout();
  RecordBuilder b(layout);
  int32_t id = 0;
  for (const auto& c : categories) {
    ++id;
    b.SetInt(0, id);
    b.SetBytes(kMarkName, "m" + std::to_string(id));
    if (c) b.SetInt(kMarkCategory, *c);
    t.records.push_back({kStateUnchanged, b.Build()});
  }
  return t;
}

// The two tables of one window with the catalogue's declared fields and the detail link.
struct Catalogue {
  TRecordTable cats{"CDCats"};
  TRecordTable marks{"CDMarks"};
  TDataSource dsCats{&cats};
  TDataSource dsMarks{&marks};

  Catalogue() {
    catalogue::DeclareCategoryFields(cats);
    catalogue::DeclareMarkFields(marks);
    catalogue::LinkMarksToCategories(marks, dsCats);
  }

  // Opens both tables and puts the categories cursor on the category with that id.
  void Open(const std::vector<int32_t>& catIds,
            const std::vector<std::optional<int32_t>>& markCategories, int32_t current) {
    cats.OpenOn(Cats(catIds));
    marks.OpenOn(Marks(markCategories));
    GoToCategory(current);
  }

  void GoToCategory(int32_t id) {
    cats.MoveFirst();
    while (!cats.AtEnd() && cats.FieldNamed("id").IntegerValue() != id) cats.MoveNext();
  }

  // Names of the marks in view order, read through the random-access path.
  std::vector<std::string> ViewNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < marks.ViewCount(); ++i) {
      names.push_back(marks.FieldNamed("name").TextIn(marks.RowAt(i)));
    }
    return names;
  }

  std::string Current() const { return marks.FieldNamed("name").TextValue(); }
};

// Records the events a data source passes on.
struct EventLog : DataLink {
  explicit EventLog(TDataSource& source) : source(source) { source.Attach(this); }
  ~EventLog() override { source.Detach(this); }
  void OnLinkEvent(LinkEvent event) override { events.push_back(event); }
  TDataSource& source;
  std::vector<LinkEvent> events;
};

}  // namespace orvenna::recordset::testing
