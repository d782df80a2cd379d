// Three-way merge and comparison of catalogue tables by record id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvenna/recordset/StoredTable.h"

namespace orvenna::catalogue {

// Three-way merge and comparison of catalogue tables by record identity (their `id`). Only
// live records count: superseded versions, deleted records and the change log of the inputs
// are left behind, so a merged table holds its records unchanged (state 0) with an empty
// change log.

// The two tables of a catalogue in their stored form (datapacket::ReadPacketFile).
struct CatalogueTables {
  recordset::StoredTable categories;
  recordset::StoredTable marks;
};

// Reads the two table files of a project directory (Categorymarks.sml, marks.sml), as
// ReadTableFile does.
CatalogueTables ReadCatalogueTables(const std::string& dir);

// What a table holds, told from its columns: marks carry `categoryid`.
enum class RecordKind { Category, Mark };
RecordKind RecordKindOf(const recordset::StoredTable& table);
// "category" or "mark": the word that names a record of the kind in listings.
const char* RecordWord(RecordKind kind);

// A stored value as text, UTF-8, unescaped: integers in decimal, booleans "True" or
// "False", floats as the datapacket writes them, text converted from the code page, blobs
// in base64. None for a null value.
std::optional<std::string> PrintedValue(const recordset::StoredColumn& column,
                                        const recordset::RecordLayout& layout,
                                        const recordset::Record& record, size_t col);

enum class MergeSide { Ours, Theirs };

enum class ConflictKind {
  Field,          // both sides changed the field, to different values
  DeletedOurs,    // ours deleted the record, theirs changed it
  DeletedTheirs,  // theirs deleted the record, ours changed it
};

struct MergeConflict {
  std::string table;  // RecordWord of the table: "category" or "mark"
  int32_t id = 0;     // the record's id in the base
  ConflictKind kind = ConflictKind::Field;
  // The column (for a deleted record: the changed columns, joined by ", ").
  std::string field;
  // Printed values of the field on each side (PrintedValue). For a deleted record: the
  // record's name on each side, none on the side that deleted it.
  std::optional<std::string> base, ours, theirs;
  // What the merged table holds; Ours until resolved.
  MergeSide chosen = MergeSide::Ours;
};

namespace detail {
struct TablePlan;
}

struct TableMerge {
  TableMerge();
  TableMerge(TableMerge&&) noexcept;
  TableMerge& operator=(TableMerge&&) noexcept;
  TableMerge(const TableMerge&);
  TableMerge& operator=(const TableMerge&);
  ~TableMerge();

  // The merged table: ours's columns and parameters, ours's live records (with the changes
  // taken from theirs) in ours's order, then the records that only theirs holds in theirs's
  // order; empty change log; the auto-increment counter past every id and every counter.
  recordset::StoredTable merged;
  // In the order of the merged records, then by column.
  std::vector<MergeConflict> conflicts;
  // New records of theirs whose id was taken on ours's side: (theirs's id, the merged id).
  std::vector<std::pair<int32_t, int32_t>> renumbered;

  // Makes `merged` hold the side's value (for a deleted record: the side's record, or none)
  // for conflict `index`; the other conflicts keep their choice.
  void Resolve(size_t index, MergeSide side);

 private:
  friend TableMerge MergeTables(const recordset::StoredTable&, const recordset::StoredTable&,
                                const recordset::StoredTable&, const std::string&,
                                const std::vector<std::pair<int32_t, int32_t>>*);
  void Rebuild();
  std::shared_ptr<detail::TablePlan> plan_;
};

struct CatalogueMerge {
  TableMerge categories;
  TableMerge marks;

  bool HasConflicts() const { return !categories.conflicts.empty() || !marks.conflicts.empty(); }
};

// Merges one table. `tableName` (CDCats, CDMarks, ...) prefixes the errors. `categoryIds`,
// for a marks table, maps theirs's renumbered category ids (TableMerge::renumbered of the
// categories) so that theirs's `categoryid` values follow them.
// Raises CatalogueError "<tableName>: Field 'id' not found" when a table with records lacks
// an `id` column, "<tableName>: Type mismatch for field ..." when a column's type differs
// between the tables, and "<tableName>: Duplicate id N" when a table lists an id twice among
// its live records.
TableMerge MergeTables(const recordset::StoredTable& base, const recordset::StoredTable& ours,
                       const recordset::StoredTable& theirs, const std::string& tableName,
                       const std::vector<std::pair<int32_t, int32_t>>* categoryIds = nullptr);

// Merges both tables; theirs's marks follow theirs's renumbered categories.
CatalogueMerge MergeCatalogues(const CatalogueTables& base, const CatalogueTables& ours,
                               const CatalogueTables& theirs);

// A table file's stored form; a file of 0 bytes gives a table without columns and records.
// Raises what datapacket::ReadPacketFile raises.
recordset::StoredTable ReadTableFile(const std::string& path);

// Writes a table (its change log empty, as `merged` is) to a table file, whole or not at all.
void WriteTableFile(const std::string& path, const recordset::StoredTable& table);

// Writes both tables into a project directory: each file whole or not at all, and a failed
// second replacement puts the first file back, so that the pair never mixes old and new.
void WriteCatalogueTables(const std::string& dir, const CatalogueTables& tables);

// One difference between two tables, by id.
struct TableDifference {
  enum class Kind { Added, Removed, Changed };
  Kind kind = Kind::Changed;
  int32_t id = 0;
  std::string field;                    // Changed: the column
  std::optional<std::string> name;      // Added, Removed: the record's name (printed)
  std::optional<std::string> old, now;  // Changed: printed values in A and in B
};

// The differences from a to b: records by ascending id; the changed columns of a record in b's
// column order (a column that only one side has counts as null on the other). Raises as MergeTables
// does.
std::vector<TableDifference> DiffTables(const recordset::StoredTable& a,
                                        const recordset::StoredTable& b,
                                        const std::string& tableName);

// The live records by ascending id, each as its printed non-null values (column name,
// value) in column order: the text form that shows a table in a line-based diff.
struct PrintedRecord {
  int32_t id = 0;
  std::vector<std::pair<std::string, std::string>> values;
};
std::vector<PrintedRecord> PrintTable(const recordset::StoredTable& table,
                                      const std::string& tableName);

}  // namespace orvenna::catalogue
