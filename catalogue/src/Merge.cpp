// Three-way merge and comparison of catalogue tables by record id, and their text listing.
#include "orvenna/catalogue/Merge.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "orvenna/catalogue/CatalogueFiles.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {

using recordset::ColumnType;
using recordset::Record;
using recordset::RecordLayout;
using recordset::StoredColumn;
using recordset::StoredTable;

namespace {

// A value in a form that compares exactly whatever its type: integers as their 32 bits,
// floats as their 64, booleans as one byte, text and blobs as their bytes; none when null.
using Value = std::optional<std::string>;

// Copies the object's own bytes, good for equality and for FromBytes but not for ordering. Floats
// therefore compare by bit pattern: 0.0 and -0.0 differ, while a NaN equals another with the same
// bits.
template <class T>
std::string BytesOf(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

template <class T>
T FromBytes(const std::string& bytes) {
  T v{};
  // Copies no more than T holds; a shorter string leaves the remaining bytes zero.
  std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
  return v;
}

// Both integer column types are read through Int, so a value has the same form whichever width its
// column has. SetValue is the inverse.
Value ValueOf(const RecordLayout& layout, const Record& record, size_t col) {
  if (record.IsNull(layout, col)) return std::nullopt;
  switch (layout.TypeOf(col)) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      return BytesOf(record.Int(layout, col));
    case ColumnType::Float64:
      return BytesOf(record.Float(layout, col));
    case ColumnType::Boolean:
      return std::string(1, record.Bool(layout, col) ? '\1' : '\0');
    case ColumnType::String:
    case ColumnType::Memo:
    case ColumnType::Blob:
      return std::string(record.Bytes(layout, col));
  }
  return std::nullopt;
}

// Writes a Value back in the column's type. The type must be the one the value was read with,
// since the bytes themselves do not tell; Side ensures this by refusing columns whose types
// differ.
void SetValue(recordset::RecordBuilder& builder, ColumnType type, size_t col, const Value& v) {
  if (!v) {
    builder.SetNull(col);
    return;
  }
  switch (type) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      builder.SetInt(col, FromBytes<int32_t>(*v));
      return;
    case ColumnType::Float64:
      builder.SetFloat(col, FromBytes<double>(*v));
      return;
    case ColumnType::Boolean:
      builder.SetBool(col, !v->empty() && (*v)[0] != 0);
      return;
    case ColumnType::String:
    case ColumnType::Memo:
    case ColumnType::Blob:
      builder.SetBytes(col, *v);
      return;
  }
}

// Turns each 3 bytes into 4 characters of 6 bits and pads the last group with '='. The two bytes
// "Ma" make n = 0x4D6100, whose sextets 19, 22 and 4 give "TWE" and then one '='.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The readable form of a value for conflicts and listings. A null prints as nothing at all, which
// keeps it apart from an empty text.
std::optional<std::string> Printed(const StoredColumn& column, const Value& v) {
  if (!v) return std::nullopt;
  switch (column.type) {
    case ColumnType::Int16:
    case ColumnType::Int32:
      return std::to_string(FromBytes<int32_t>(*v));
    case ColumnType::Float64:
      return datapacket::FormatFloat(FromBytes<double>(*v));
    case ColumnType::Boolean:
      return std::string(!v->empty() && (*v)[0] != 0 ? "True" : "False");
    case ColumnType::String:
    case ColumnType::Memo:
      return text::CodePageToUtf8(*v);
    case ColumnType::Blob:
      return Base64(*v);
  }
  return std::nullopt;
}

// Column names match without regard to case; the first match wins, and -1 means there is none.
int ColumnNamed(const StoredTable& table, std::string_view name) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (text::EqualIgnoringCase(table.columns[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// One input table: its live records by id, and where each column of the result lives in it.
// "<table>: <message>"
text::Message InTable(const std::string& tableName, text::Message message) {
  return text::Message(text::Form("%1: %2"), {tableName, std::move(message)});
}

text::Message TypeMismatch(const std::string& tableName, const StoredColumn& expected,
                           const StoredColumn& actual) {
  return InTable(tableName,
                 recordset::TypeMismatch(expected.name, expected.KindName(), actual.KindName()));
}

// Construction checks the table as well as indexing it: after it, each live record has a unique,
// non-null id, and the columns it shares with the result have the same types. It keeps a pointer
// to the table, which must outlive it.
struct Side {
  const StoredTable* table = nullptr;
  RecordLayout layout;
  std::vector<size_t> live;        // record indices, in storage order
  std::map<int32_t, size_t> byId;  // id -> record index
  std::vector<int> colOf;          // result column -> this table's column, or -1

  Side(const StoredTable& t, const std::vector<StoredColumn>& columns, const std::string& tableName)
      : table(&t), layout(t.Layout()) {
    for (const StoredColumn& c : columns) {
      const int col = ColumnNamed(t, c.name);
      // A missing column is allowed and recorded as -1, but one with the same name and another
      // type is refused, since their bytes could not be compared.
      if (col >= 0 && t.columns[size_t(col)].type != c.type) {
        throw CatalogueError(TypeMismatch(tableName, c, t.columns[size_t(col)]));
      }
      colOf.push_back(col);
    }
    const int idCol = ColumnNamed(t, kMarkColumns[kMarkId].name);
    for (size_t i = 0; i < t.records.size(); ++i) {
      if (t.records[i].Live()) live.push_back(i);
    }
    // A table without live records needs no id column, so a wholly empty table can stand as any of
    // the three inputs.
    if (live.empty()) return;
    if (idCol < 0 || (t.columns[size_t(idCol)].type != ColumnType::Int32 &&
                      t.columns[size_t(idCol)].type != ColumnType::Int16)) {
      throw CatalogueError(InTable(tableName, recordset::NotFound("id")));
    }
    for (size_t i : live) {
      const Record& r = t.records[i].values;
      if (r.IsNull(layout, size_t(idCol))) {
        throw CatalogueError(InTable(tableName, text::Message(text::Form("A record has no id"))));
      }
      const int32_t id = r.Int(layout, size_t(idCol));
      // emplace does not replace an existing entry, so a false second means that an earlier live
      // record already has this id.
      if (!byId.emplace(id, i).second) {
        throw CatalogueError(
            InTable(tableName, text::Message(text::Form("Duplicate id %1"), {std::to_string(id)})));
      }
    }
  }

  // The pointer leads into byId and is valid while this Side lives; null means that no live record
  // has the id.
  const size_t* Find(int32_t id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &it->second;
  }
  // The value of result column c in record rec; none when the table lacks the column.
  std::optional<Value> Get(size_t rec, size_t c) const {
    // Two levels of optional are kept apart here: an empty outer one means the table has no such
    // column, while an empty Value inside it is a null in a column that exists.
    if (colOf[c] < 0) return std::nullopt;
    return ValueOf(layout, table->records[rec].values, size_t(colOf[c]));
  }
  // Without records this is the lowest int32, so adding 1 in 64 bits stays negative and never wins
  // against a starting value of 0.
  int32_t MaxId() const { return byId.empty() ? INT32_MIN : byId.rbegin()->first; }
};

// The columns of the result: the first of the tables that has any.
const std::vector<StoredColumn>& ResultColumns(const StoredTable& first, const StoredTable& second,
                                               const StoredTable& third) {
  if (!first.columns.empty()) return first.columns;
  if (!second.columns.empty()) return second.columns;
  return third.columns;
}

}  // namespace

namespace detail {

// A row that may be left out of the result. Rows not present stay in the plan, so that a conflict
// can still bring them back.
struct PlanRow {
  std::vector<Value> values;
  bool present = true;
};

// Stands at the same index as its MergeConflict in TableMerge::conflicts, which holds the printed
// form and the chosen side. The two lists must grow together.
struct PlanConflict {
  size_t row = 0;
  int col = -1;  // -1: the record was deleted on one side and changed on the other
  Value ours, theirs;
};

// The outcome of a merge before conflicts are decided. Rebuild reads it without changing it, which
// lets a choice be altered as often as wanted.
struct TablePlan {
  std::vector<PlanRow> rows;
  std::vector<PlanConflict> conflicts;
};

}  // namespace detail

TableMerge::TableMerge() = default;
TableMerge::TableMerge(TableMerge&&) noexcept = default;
TableMerge& TableMerge::operator=(TableMerge&&) noexcept = default;
// Copies the plan itself and not just the pointer, so the two merges share no state.
TableMerge::TableMerge(const TableMerge& other)
    : merged(other.merged),
      conflicts(other.conflicts),
      renumbered(other.renumbered),
      plan_(other.plan_ ? std::make_shared<detail::TablePlan>(*other.plan_) : nullptr) {}
TableMerge& TableMerge::operator=(const TableMerge& other) {
  // Makes the copy first and then moves it in, so a copy that throws leaves this object as it was.
  if (this != &other) *this = TableMerge(other);
  return *this;
}
TableMerge::~TableMerge() = default;

void TableMerge::Resolve(size_t index, MergeSide side) {
  // at() throws std::out_of_range for an index with no conflict, before anything has changed.
  conflicts.at(index).chosen = side;
  Rebuild();
}

// Makes the merged records anew from the plan and the sides chosen now. It works on a copy of the
// plan's rows, so switching a conflict to theirs and back restores the first result.
void TableMerge::Rebuild() {
  merged.records.clear();
  if (!plan_) return;
  std::vector<detail::PlanRow> rows = plan_->rows;
  for (size_t i = 0; i < plan_->conflicts.size(); ++i) {
    const detail::PlanConflict& c = plan_->conflicts[i];
    const bool theirs = conflicts[i].chosen == MergeSide::Theirs;
    // A column number means a conflict over one field, where either side's value can be put in.
    // Otherwise the whole record is at stake, and the choice decides whether it is present.
    if (c.col >= 0) {
      rows[c.row].values[size_t(c.col)] = theirs ? c.theirs : c.ours;
    } else if (conflicts[i].kind == ConflictKind::DeletedOurs) {
      // Ours deleted the record and the row holds their version, so choosing theirs keeps it and
      // choosing ours drops it.
      rows[c.row].present = theirs;
    } else {
      // The reverse case: theirs deleted the record and the row holds our version, so choosing
      // theirs drops it.
      rows[c.row].present = !theirs;
    }
  }
  const RecordLayout layout = merged.Layout();
  // One builder serves all rows. That works because each column is set for each row, nulls
  // included, so no value carries over from the row before.
  recordset::RecordBuilder builder(layout);
  for (const detail::PlanRow& row : rows) {
    if (!row.present) continue;
    for (size_t col = 0; col < row.values.size(); ++col) {
      SetValue(builder, merged.columns[col].type, col, row.values[col]);
    }
    // Records are written as unchanged, so the merged table is a plain state and not a list of
    // edits to one of the inputs.
    merged.records.push_back({recordset::kStateUnchanged, builder.Build()});
  }
}

// Merges by record id in two passes: first the records ours has, then those only theirs has or
// that clash with a new one of ours. Both fill a plan, from which Rebuild makes the records.
// categoryIds, if given, lists (old id, new id) pairs that their records' category references must
// follow.
TableMerge MergeTables(const StoredTable& base, const StoredTable& ours, const StoredTable& theirs,
                       const std::string& tableName,
                       const std::vector<std::pair<int32_t, int32_t>>* categoryIds) {
  const std::vector<StoredColumn>& columns = ResultColumns(ours, theirs, base);
  // All three tables are checked here, so a duplicate or missing id in one of them throws before
  // any merging starts.
  const Side b(base, columns, tableName), o(ours, columns, tableName),
      t(theirs, columns, tableName);
  const size_t n = columns.size();
  const int idCol = [&] {
    for (size_t c = 0; c < n; ++c) {
      if (text::EqualIgnoringCase(columns[c].name, kMarkColumns[kMarkId].name))
        return static_cast<int>(c);
    }
    return -1;
  }();
  const int nameCol = [&] {
    for (size_t c = 0; c < n; ++c) {
      if (text::EqualIgnoringCase(columns[c].name, kMarkColumns[kMarkName].name))
        return static_cast<int>(c);
    }
    return -1;
  }();
  // The passes below index colOf with idCol without testing it; this check makes that valid
  // whenever they have a record to visit.
  if (idCol < 0 && (!o.live.empty() || !t.live.empty())) {
    throw CatalogueError(InTable(tableName, recordset::NotFound("id")));
  }
  int categoryCol = -1;
  std::map<int32_t, int32_t> categoryMap;
  if (categoryIds) {
    for (size_t c = 0; c < n; ++c) {
      if (text::EqualIgnoringCase(columns[c].name, kMarkColumns[kMarkCategoryId].name) &&
          columns[c].type != ColumnType::Float64) {
        categoryCol = static_cast<int>(c);
      }
    }
    categoryMap.insert(categoryIds->begin(), categoryIds->end());
  }

  // A side's value; a side without the column keeps the base's value (it did not change it).
  auto baseValue = [&](const size_t* br, size_t c) -> Value {
    // Null both when the base has no such record and when it has no such column.
    return br ? b.Get(*br, c).value_or(std::nullopt) : std::nullopt;
  };
  auto oursValue = [&](size_t rec, const size_t* br, size_t c) -> Value {
    std::optional<Value> v = o.Get(rec, c);
    return v ? *v : baseValue(br, c);
  };
  auto theirsRaw = [&](size_t rec, const size_t* br, size_t c) -> Value {
    std::optional<Value> v = t.Get(rec, c);
    return v ? *v : baseValue(br, c);
  };
  // Theirs's value as the result holds it: categoryid following renumbered categories.
  auto theirsValue = [&](size_t rec, const size_t* br, size_t c) -> Value {
    Value v = theirsRaw(rec, br, c);
    // If their new category 5 was renumbered to 12, their mark's category id 5 becomes 12 here.
    // Ids that were not renumbered pass through unchanged.
    if (int(c) == categoryCol && v) {
      auto it = categoryMap.find(FromBytes<int32_t>(*v));
      if (it != categoryMap.end()) v = BytesOf(it->second);
    }
    return v;
  };

  TableMerge result;
  result.merged.columns = columns;
  // Table settings come from the same table as the columns, in the order ours, theirs, base that
  // ResultColumns was given.
  const StoredTable& schema = !ours.columns.empty()     ? ours
                              : !theirs.columns.empty() ? theirs
                                                        : base;
  result.merged.params = schema.params;
  result.merged.defaultOrder = schema.defaultOrder;
  result.merged.uniqueOrderParam = schema.uniqueOrderParam;
  auto plan = std::make_shared<detail::TablePlan>();

  // Ids given from here on come after every id and counter of both sides.
  int64_t next = 0;
  for (const auto& counter : {ours.autoIncValue, theirs.autoIncValue, base.autoIncValue}) {
    if (counter) next = std::max<int64_t>(next, *counter);
  }
  // With counters 10 and 12 and highest ids 9 and 14, next becomes 15. The sum is done in 64 bits
  // so that an id of INT32_MAX does not overflow.
  next = std::max<int64_t>({next, int64_t(o.MaxId()) + 1, int64_t(t.MaxId()) + 1});

  auto printed = [&](size_t c, const Value& v) { return Printed(columns[c], v); };
  auto nameOf = [&](const std::vector<Value>& values) -> std::optional<std::string> {
    return nameCol >= 0 ? printed(size_t(nameCol), values[size_t(nameCol)]) : std::nullopt;
  };
  // Lists the names of the columns that differ, separated by commas, so a conflict over a whole
  // record can show what the surviving side changed.
  auto changedColumns = [&](const std::vector<Value>& now, const std::vector<Value>& was) {
    std::string names;
    for (size_t c = 0; c < n; ++c) {
      if (now[c] == was[c]) continue;
      if (!names.empty()) names += ", ";
      names += columns[c].name;
    }
    return names;
  };
  auto addRecordConflict = [&](int32_t id, ConflictKind kind, const std::vector<Value>& was,
                               const std::vector<Value>& kept, bool present) {
    // The row goes in first, since the conflict refers to it by its index. One entry is added to
    // each conflict list, which keeps them parallel for Rebuild.
    plan->rows.push_back({kept, present});
    plan->conflicts.push_back({plan->rows.size() - 1, -1, {}, {}});
    MergeConflict conflict;
    conflict.table = RecordWord(RecordKindOf(result.merged));
    conflict.id = id;
    conflict.kind = kind;
    conflict.field = changedColumns(kept, was);
    conflict.base = nameOf(was);
    (kind == ConflictKind::DeletedOurs ? conflict.theirs : conflict.ours) = nameOf(kept);
    result.conflicts.push_back(std::move(conflict));
  };

  std::set<int32_t> sameNewRecords;  // new on both sides with one id and the same values
  for (size_t rec : o.live) {
    const int32_t id = o.table->records[rec].values.Int(o.layout, size_t(o.colOf[size_t(idCol)]));
    const size_t* br = b.Find(id);
    const size_t* tr = t.Find(id);
    // Their values are held twice: traw as stored, for telling whether theirs changed something
    // since the base, and tv with category ids translated, for comparing with ours and for the
    // result.
    std::vector<Value> bv(n), ov(n), tv(n), traw(n);
    for (size_t c = 0; c < n; ++c) {
      bv[c] = baseValue(br, c);
      ov[c] = oursValue(rec, br, c);
      if (tr) {
        traw[c] = theirsRaw(*tr, br, c);
        tv[c] = theirsValue(*tr, br, c);
      }
    }
    // An id unknown to the base is a new record of ours and is kept as it is. If theirs has a new
    // record with the same id but other values, the second pass gives that one a new id.
    if (!br) {
      if (tr && ov == tv) sameNewRecords.insert(id);
      plan->rows.push_back({std::move(ov), true});
      continue;
    }
    if (!tr) {
      // With no change on our side their deletion stands, and the record is left out without a
      // conflict.
      if (ov == bv) continue;  // deleted by theirs, untouched by ours
      addRecordConflict(id, ConflictKind::DeletedTheirs, bv, ov, true);
      continue;
    }
    // The row starts as our version, so only the columns that theirs changed need attention below.
    detail::PlanRow row{ov, true};
    std::vector<std::pair<size_t, std::array<Value, 3>>> fieldConflicts;
    for (size_t c = 0; c < n; ++c) {
      const bool oursChanged = ov[c] != bv[c];
      const bool theirsChanged = traw[c] != bv[c];
      // Nothing to do if theirs left the field alone or both sides now agree. With base A, ours A
      // and theirs B the result takes B; with ours C and theirs B the field becomes a conflict.
      if (!theirsChanged || tv[c] == ov[c]) continue;
      if (!oursChanged) {
        row.values[c] = tv[c];
        continue;
      }
      fieldConflicts.push_back({c, {bv[c], ov[c], tv[c]}});
    }
    // Pushed before the conflicts are recorded, because they find their row as the last one in the
    // plan.
    plan->rows.push_back(std::move(row));
    for (auto& [c, v] : fieldConflicts) {
      plan->conflicts.push_back({plan->rows.size() - 1, int(c), v[1], v[2]});
      result.conflicts.push_back({RecordWord(RecordKindOf(result.merged)), id, ConflictKind::Field,
                                  columns[c].name, printed(c, v[0]), printed(c, v[1]),
                                  printed(c, v[2])});
    }
  }

  // Second pass, over their records. What gets past the two checks is deleted by ours, new in
  // theirs, or new on both sides with one id and different values.
  for (size_t rec : t.live) {
    const int32_t id = t.table->records[rec].values.Int(t.layout, size_t(t.colOf[size_t(idCol)]));
    const size_t* br = b.Find(id);
    const bool inOurs = o.Find(id) != nullptr;
    if (br && inOurs) continue;  // merged above
    if (!br && sameNewRecords.count(id)) continue;
    std::vector<Value> bv(n), tv(n), traw(n);
    for (size_t c = 0; c < n; ++c) {
      bv[c] = baseValue(br, c);
      traw[c] = theirsRaw(rec, br, c);
      tv[c] = theirsValue(rec, br, c);
    }
    if (br) {
      // Compared by the raw values, so a category id that differs only through renumbering does
      // not count as a change by theirs.
      if (traw == bv) continue;  // deleted by ours, untouched by theirs
      addRecordConflict(id, ConflictKind::DeletedOurs, bv, tv, false);
      continue;
    }
    // Ours may have given the id since the base even to a record it deleted again.
    const bool givenByOurs = ours.autoIncValue && id < *ours.autoIncValue &&
                             (!base.autoIncValue || id >= *base.autoIncValue);
    // Suppose the base counter is 10 and ours is 13. Their new record 11 falls in the range ours
    // has given out since, so it gets a new id even if ours no longer has a record 11. An id of 20
    // that ours does not use is kept.
    if (inOurs || givenByOurs) {
      const auto newId = static_cast<int32_t>(next++);
      // The pair is reported to the caller; for categories, MergeCatalogues passes the list on to
      // the merge of the marks.
      result.renumbered.emplace_back(id, newId);
      tv[size_t(idCol)] = BytesOf(newId);
    }
    plan->rows.push_back({std::move(tv), true});
  }

  if (ours.autoIncValue || theirs.autoIncValue) {
    // The counter moves past the ids just given and is capped at the largest int32. When neither
    // side has a counter, none is introduced, even if the base had one.
    result.merged.autoIncValue = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
  }
  result.plan_ = std::move(plan);
  // The plan must be in place by now, since Rebuild without one leaves the result with no records.
  result.Rebuild();
  return result;
}

CatalogueMerge MergeCatalogues(const CatalogueTables& base, const CatalogueTables& ours,
                               const CatalogueTables& theirs) {
  CatalogueMerge merge;
  // Categories go first, because merging the marks needs the list of categories that were given
  // new ids.
  merge.categories = MergeTables(base.categories, ours.categories, theirs.categories, "CDCats");
  merge.marks =
      MergeTables(base.marks, ours.marks, theirs.marks, "CDMarks", &merge.categories.renumbered);
  return merge;
}

RecordKind RecordKindOf(const StoredTable& table) {
  // The kind is judged by the columns alone: a table with a category id column holds marks, and
  // one without it, even a table with no columns, counts as categories.
  return ColumnNamed(table, kMarkColumns[kMarkCategoryId].name) >= 0 ? RecordKind::Mark
                                                                     : RecordKind::Category;
}

const char* RecordWord(RecordKind kind) { return kind == RecordKind::Mark ? "mark" : "category"; }

std::optional<std::string> PrintedValue(const StoredColumn& column, const RecordLayout& layout,
                                        const Record& record, size_t col) {
  return Printed(column, ValueOf(layout, record, col));
}

StoredTable ReadTableFile(const std::string& path) {
  std::optional<StoredTable> table = datapacket::ReadPacketFile(path);
  // When no table is read the result is an empty one without columns, which the merge and the
  // comparison accept as having no records.
  return table ? std::move(*table) : StoredTable{};
}

CatalogueTables ReadCatalogueTables(const std::string& dir) {
  std::string folder = dir;
  // An empty directory stays empty, so the file names are then relative to the current directory
  // instead of the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return {ReadTableFile(folder + kCategoriesFile), ReadTableFile(folder + kMarksFile)};
}

void WriteTableFile(const std::string& path, const StoredTable& table) {
  text::WriteFileAtomically(path, datapacket::WriteXmlDatapacket(table));
}

void WriteCatalogueTables(const std::string& dir, const CatalogueTables& tables) {
  std::string folder = dir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string catsPath = folder + kCategoriesFile;
  const std::string marksPath = folder + kMarksFile;
  // The old categories file has to be read before the replacement begins, so that its previous
  // content is still at hand for the callback passed below.
  const std::string oldCats = text::ReadWholeFile(catsPath);
  ReplaceTableFiles(catsPath, datapacket::WriteXmlDatapacket(tables.categories), marksPath,
                    datapacket::WriteXmlDatapacket(tables.marks), [&] { return oldCats; });
}

namespace {

// The live records of a table by id, for a comparison.
struct Listing {
  const StoredTable* table;
  RecordLayout layout;
  // Being ordered by id, this map also gives PrintTable its ascending output order.
  std::map<int32_t, size_t> byId;
  int nameCol;

  Listing(const StoredTable& t, const std::string& tableName)
      : table(&t), layout(t.Layout()), nameCol(ColumnNamed(t, kMarkColumns[kMarkName].name)) {
    // A temporary Side with no result columns is built just for its checks, so a comparison or
    // listing refuses missing, null and duplicate ids with the same errors as a merge.
    byId = Side(t, {}, tableName).byId;
  }
  std::optional<std::string> Name(size_t rec) const {
    // Without a name column the differences simply carry no name; that is not an error.
    if (nameCol < 0) return std::nullopt;
    return PrintedValue(table->columns[size_t(nameCol)], layout, table->records[rec].values,
                        size_t(nameCol));
  }
};

}  // namespace

// Lists what turns a into b, by ascending id. Records are matched by id alone, so one whose id
// changed appears as a removal and an addition.
std::vector<TableDifference> DiffTables(const StoredTable& a, const StoredTable& b,
                                        const std::string& tableName) {
  const Listing la(a, tableName), lb(b, tableName);
  // b's columns, then those only a has.
  std::vector<std::pair<int, int>> columns;  // (column in a, column in b)
  std::vector<const StoredColumn*> described;
  for (size_t c = 0; c < b.columns.size(); ++c) {
    // Columns are paired by name, so a different column order is not a difference, but a shared
    // name with two types is refused.
    const int inA = ColumnNamed(a, b.columns[c].name);
    if (inA >= 0 && a.columns[size_t(inA)].type != b.columns[c].type) {
      throw CatalogueError(TypeMismatch(tableName, b.columns[c], a.columns[size_t(inA)]));
    }
    columns.emplace_back(inA, int(c));
    described.push_back(&b.columns[c]);
  }
  for (size_t c = 0; c < a.columns.size(); ++c) {
    if (ColumnNamed(b, a.columns[c].name) < 0) {
      columns.emplace_back(int(c), -1);
      described.push_back(&a.columns[c]);
    }
  }

  // The union of both id sets; an id found in both tables is visited once.
  std::set<int32_t> ids;
  for (const auto& [id, rec] : la.byId) ids.insert(id);
  for (const auto& [id, rec] : lb.byId) ids.insert(id);
  std::vector<TableDifference> out;
  for (int32_t id : ids) {
    auto ia = la.byId.find(id);
    auto ib = lb.byId.find(id);
    if (ib == lb.byId.end()) {
      out.push_back({TableDifference::Kind::Removed, id, {}, la.Name(ia->second), {}, {}});
      continue;
    }
    if (ia == la.byId.end()) {
      out.push_back({TableDifference::Kind::Added, id, {}, lb.Name(ib->second), {}, {}});
      continue;
    }
    const Record& ra = a.records[ia->second].values;
    const Record& rb = b.records[ib->second].values;
    for (size_t i = 0; i < columns.size(); ++i) {
      const auto [ca, cb] = columns[i];
      // A column that one table lacks reads as null there. A column added in b is therefore
      // reported only for records that hold a value in it.
      const Value va = ca >= 0 ? ValueOf(la.layout, ra, size_t(ca)) : std::nullopt;
      const Value vb = cb >= 0 ? ValueOf(lb.layout, rb, size_t(cb)) : std::nullopt;
      if (va == vb) continue;
      // One entry for each differing field, so a record with three changed columns gives three
      // entries with the same id.
      out.push_back({TableDifference::Kind::Changed,
                     id,
                     described[i]->name,
                     {},
                     Printed(*described[i], va),
                     Printed(*described[i], vb)});
    }
  }
  return out;
}

std::vector<PrintedRecord> PrintTable(const StoredTable& table, const std::string& tableName) {
  const Listing listing(table, tableName);
  std::vector<PrintedRecord> out;
  for (const auto& [id, rec] : listing.byId) {
    PrintedRecord printed{id, {}};
    const Record& r = table.records[rec].values;
    for (size_t c = 0; c < table.columns.size(); ++c) {
      // Null fields are left out of the list, so a reader can tell them from empty texts, which
      // appear with an empty value.
      if (std::optional<std::string> v = PrintedValue(table.columns[c], listing.layout, r, c)) {
        printed.values.emplace_back(table.columns[c].name, std::move(*v));
      }
    }
    out.push_back(std::move(printed));
  }
  return out;
}

}  // namespace orvenna::catalogue
