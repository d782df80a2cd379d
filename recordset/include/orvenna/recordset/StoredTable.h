// A table as its file stores it: columns, parameters, change log and records.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenna::recordset {

// Storage type of a column.
enum class ColumnType : uint8_t { Int16, Int32, Float64, Boolean, String, Memo, Blob };

// Attribute bits of a column.
enum ColumnAttribute : uint8_t {
  kAttrHidden = 1,
  kAttrReadOnly = 2,
  kAttrRequired = 4,
  kAttrLinkField = 8,
};

// A column or table parameter, kept with its type so that it is written back as read.
struct StoredParam {
  std::string name;
  std::string value;          // the value as text, unescaped
  std::string typeName = {};  // type of a PARAM child element ("" for a text value)
  bool asElement = false;     // read as a PARAM child element rather than an attribute
  bool roundtrip = false;     // PARAM marked Roundtrip="True"

  friend bool operator==(const StoredParam&, const StoredParam&) = default;
};

struct StoredColumn {
  std::string name;
  ColumnType type = ColumnType::Int32;
  uint8_t attributes = 0;  // ColumnAttribute bits
  std::string subtype;     // "Autoinc", "Text", "Binary", ...; empty when none
  int32_t width = 0;       // text width in bytes; WIDTH of a blob column when given
  int32_t decimals = 0;
  bool calculated = false;
  std::vector<StoredParam> params;  // further column parameters, in the order read

  bool IsAutoIncSubtype() const { return type == ColumnType::Int32 && subtype == "Autoinc"; }
  // The field kind a table gives this column ("AutoInc", "Integer", "String", ...), as the
  // type mismatch messages name it.
  const char* KindName() const;
  friend bool operator==(const StoredColumn&, const StoredColumn&) = default;
};

inline StoredColumn MakeColumn(std::string name, ColumnType type, int32_t width = 0,
                               std::string subtype = {}, uint8_t attributes = 0) {
  StoredColumn c;
  c.name = std::move(name);
  c.type = type;
  c.width = width;
  c.subtype = std::move(subtype);
  c.attributes = attributes;
  return c;
}

// Where each column's value lives inside a Record.
class RecordLayout {
 public:
  RecordLayout() = default;
  explicit RecordLayout(const std::vector<StoredColumn>& columns);

  size_t ColumnCount() const { return slots_.size(); }
  ColumnType TypeOf(size_t col) const { return slots_[col].type; }
  bool IsVariable(size_t col) const { return slots_[col].variable; }

 private:
  friend class Record;
  friend class RecordBuilder;
  struct Slot {
    ColumnType type;
    bool variable;
    uint32_t offset;  // fixed columns: offset in the fixed area; variable ones: their index
  };
  std::vector<Slot> slots_;
  uint32_t nullBytes_ = 0;
  uint32_t fixedBytes_ = 0;
  uint32_t variableCount_ = 0;
};

namespace detail {
inline constexpr size_t kRecordHeader = sizeof(uint32_t);      // the allocation's total size
inline constexpr uint32_t kRecordInBlock = uint32_t{1} << 31;  // flag of that size
inline constexpr size_t kRecordFormEnd = kRecordHeader + 1;    // after the form byte
inline constexpr unsigned char kRecordFull = 0;
inline constexpr unsigned char kRecordSparse = 1;

// The records of a large table share big blocks of memory, taken by each thread in turn and
// given back, for reuse, once none of their records is left: a table of a million records
// then costs a few hundred allocations rather than a million, and pages already mapped.
unsigned char* TakeFromBlock(size_t bytes);  // null when too large for a block
void ReleaseToBlock(unsigned char* data) noexcept;
inline constexpr size_t kLargestInBlock = size_t{64} << 10;

struct RecordRelease {
  void operator()(unsigned char* data) const noexcept {
    uint32_t size;
    std::memcpy(&size, data, sizeof size);
    if (size & kRecordInBlock) {
      ReleaseToBlock(data);
    } else {
      delete[] data;
    }
  }
};
}  // namespace detail

// The values of one record version in one compact allocation, in one of two forms. Full:
// a null flag per column, fixed-size slots, then the bytes of the text, memo and blob
// values. Sparse, for a record that sets few of many columns: only the columns that hold a
// value, each with its bytes, so that a wide table costs what its rows hold.
class Record {
 public:
  Record() = default;
  Record(const Record& other);
  Record& operator=(const Record& other);
  Record(Record&&) noexcept = default;
  Record& operator=(Record&&) noexcept = default;

  bool Empty() const { return !data_; }
  bool IsNull(const RecordLayout& layout, size_t col) const;
  int32_t Int(const RecordLayout& layout, size_t col) const;  // Int16 and Int32 columns
  double Float(const RecordLayout& layout, size_t col) const;
  bool Bool(const RecordLayout& layout, size_t col) const;
  std::string_view Bytes(const RecordLayout& layout, size_t col) const;  // text, memo, blob
  // Calls f(col) for each column that holds a value, in column order.
  template <class F>
  void ForEachValue(const RecordLayout& layout, F f) const;

  // Bytes held by the allocation.
  size_t AllocatedSize() const;
  // The same values in every column (the layout fixes where they are).
  bool SameBytes(const Record& other) const;

 private:
  friend class RecordBuilder;
  bool Sparse() const;
  bool NullBit(size_t col) const;  // full form
  // Sparse form: the entry of a column, or the entry count when the column is null.
  uint32_t EntryOf(size_t col) const;
  const unsigned char* EntryValue(uint32_t entry) const;
  std::string_view EntryBytes(uint32_t entry) const;
  const unsigned char* Fixed(const RecordLayout& layout) const;
  // A record of `total` bytes with its header set.
  static Record Allocate(size_t total, bool inBlock);
  std::unique_ptr<unsigned char[], detail::RecordRelease> data_;
};

template <class F>
void Record::ForEachValue(const RecordLayout& layout, F f) const {
  if (!data_) return;
  const unsigned char* p = data_.get() + detail::kRecordFormEnd;
  if (data_[detail::kRecordHeader] == detail::kRecordSparse) {
    uint32_t count;
    std::memcpy(&count, p, sizeof count);
    for (uint32_t e = 0; e < count; ++e) {
      uint32_t col;
      std::memcpy(&col, p + 4 + 4 * e, sizeof col);
      f(size_t{col});
    }
    return;
  }
  const size_t n = layout.ColumnCount();
  for (size_t col = 0; col < n; ++col) {
    if (!((p[col >> 3] >> (col & 7)) & 1)) f(col);
  }
}

// Collects the values of one record in any column order and builds the Record. Unset
// columns are null. Reusable: Build leaves the builder empty again.
class RecordBuilder {
 public:
  explicit RecordBuilder(const RecordLayout& layout);

  void Clear();
  void Load(const Record& record);  // starts from the values of a record
  void SetNull(size_t col);
  void SetInt(size_t col, int32_t value);  // Int16 columns keep the low 16 bits
  void SetFloat(size_t col, double value);
  void SetBool(size_t col, bool value);
  void SetBytes(size_t col, std::string_view bytes);
  // SetBytes without a copy: the bytes must stay as they are until Build or Clear.
  void SetBorrowedBytes(size_t col, std::string_view bytes);
  // The value of a text, memo or blob column, emptied and made non-null, to be filled in
  // place: what it holds at Build is the value.
  std::string& BytesToFill(size_t col);
  // Appends to a text, memo or blob value, making it non-null.
  void AppendBytes(size_t col, std::string_view bytes);

  bool IsNull(size_t col) const;
  int32_t Int(size_t col) const;
  double Float(size_t col) const;
  bool Bool(size_t col) const;
  std::string_view Bytes(size_t col) const;

  Record Build();
  const RecordLayout& layout() const { return *layout_; }
  // Builds the records that follow in the shared blocks, for a large table.
  void UseBlocks(bool use) { inBlocks_ = use; }

 private:
  void MarkSet(size_t col) {
    unsigned char& flags = nulls_[col >> 3];
    const auto bit = static_cast<unsigned char>(1u << (col & 7));
    holding_ += (flags & bit) != 0;
    flags &= static_cast<unsigned char>(~bit);
  }
  void ClearHolding();  // Clear, knowing from holding_ how many columns hold values
  // Calls f(col) for each column that holds a value, in column order; walks the null flags
  // a word at a time, so that a row setting few of many columns costs little.
  template <class F>
  void ForEachValue(F f) const;
  // The bytes of a column's value, fixed or variable.
  std::string_view ValueBytes(size_t col) const;
  std::string_view Variable(uint32_t index) const {
    return borrowed_[index].data() ? borrowed_[index] : std::string_view(variable_[index]);
  }
  Record BuildSparse(size_t count, size_t body);
  void BuildFull(unsigned char* p);
  const RecordLayout* layout_;
  // Null columns hold zero fixed bytes and an empty variable value: Clear only has to reset
  // the columns that hold values.
  std::vector<unsigned char> nulls_;  // padding bits past the last column stay set
  std::vector<unsigned char> fixed_;
  std::vector<std::string> variable_;
  // A variable value held elsewhere, when its data is not null; else variable_ holds it.
  std::vector<std::string_view> borrowed_;
  size_t holding_ = 0;  // columns that hold a value
  bool inBlocks_ = false;
};

inline void RecordBuilder::SetInt(size_t col, int32_t value) {
  const auto& s = layout_->slots_[col];
  if (s.type == ColumnType::Int16) {
    auto v = static_cast<int16_t>(value);
    std::memcpy(fixed_.data() + s.offset, &v, sizeof v);
  } else {
    std::memcpy(fixed_.data() + s.offset, &value, sizeof value);
  }
  MarkSet(col);
}

inline void RecordBuilder::SetFloat(size_t col, double value) {
  std::memcpy(fixed_.data() + layout_->slots_[col].offset, &value, sizeof value);
  MarkSet(col);
}

inline void RecordBuilder::SetBool(size_t col, bool value) {
  fixed_[layout_->slots_[col].offset] = value ? 1 : 0;
  MarkSet(col);
}

inline void RecordBuilder::SetBorrowedBytes(size_t col, std::string_view bytes) {
  const uint32_t index = layout_->slots_[col].offset;
  if (bytes.data()) {
    borrowed_[index] = bytes;
  } else {
    borrowed_[index] = {};
    variable_[index].clear();
  }
  MarkSet(col);
}

inline std::string& RecordBuilder::BytesToFill(size_t col) {
  const uint32_t index = layout_->slots_[col].offset;
  borrowed_[index] = {};
  variable_[index].clear();
  MarkSet(col);
  return variable_[index];
}

// Bits of a record version's state.
enum RecordStateBits : uint8_t {
  kStateUnchanged = 0,
  kStateSuperseded = 1,
  kStateDeleted = 2,
  kStateInserted = 4,
  kStateModified = 8,
  kStateDiscarded = 32,
};

struct StoredRecord {
  uint8_t state = kStateUnchanged;
  Record values;

  // Still part of the table: neither replaced by a later version, deleted nor discarded.
  bool Live() const { return (state & (kStateSuperseded | kStateDeleted | kStateDiscarded)) == 0; }
};

enum ChangeKind : int32_t { kChangeDelete = 2, kChangeInsert = 4, kChangeModify = 8 };

struct ChangeLogEntry {
  int32_t record = 0;    // record number concerned (1-based)
  int32_t previous = 0;  // version it replaced, 0 when none
  int32_t kind = 0;      // ChangeKind

  friend bool operator==(const ChangeLogEntry&, const ChangeLogEntry&) = default;
};

// The stored form of a whole table, as a datapacket holds it: the plain description that a
// table opens on and gives back for writing.
struct StoredTable {
  std::vector<StoredColumn> columns;
  // Record versions; the version at index i has record number i + 1.
  std::vector<StoredRecord> records;
  std::vector<ChangeLogEntry> changeLog;
  // The next auto-increment value; present exactly when the table has an auto-increment column.
  std::optional<int32_t> autoIncValue;
  // DEFAULT_ORDER entries as read (1-based column numbers plus flag bits), when present.
  std::optional<std::vector<int16_t>> defaultOrder;
  // "PRIMARY_KEY" or "UNIQUE_KEY" when the default order was read as unique, else empty.
  std::string uniqueOrderParam;
  // Every other table parameter, in the order read.
  std::vector<StoredParam> params;

  RecordLayout Layout() const { return RecordLayout(columns); }
};

}  // namespace orvenna::recordset
