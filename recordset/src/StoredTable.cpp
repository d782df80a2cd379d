// The stored form of a table and its records.
#include "orvenna/recordset/StoredTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvenna::recordset {
namespace {

// Packs the rows of a table into single byte buffers, and reads and edits them there. RecordLayout
// turns the columns into slots, which Record and RecordBuilder need to find a value, so a record
// must be read with the layout it was built with. A builder collects values, Build writes them out
// as a full or a sparse record and leaves the builder empty, and Load unpacks a record for
// editing. The full form keeps a slot for each column, the sparse form lists the columns that hold
// values, and the reading methods of Record branch between them.
uint32_t FixedSize(ColumnType t) {
  switch (t) {
    case ColumnType::Int16:
      return 2;
    case ColumnType::Int32:
      return 4;
    case ColumnType::Float64:
      return 8;
    case ColumnType::Boolean:
      return 1;
    // Zero is the sign of a variable-length type: RecordLayout gives such a column an index among
    // the variable values instead of bytes in the fixed area.
    default:
      return 0;
  }
}

// Copied rather than read through a pointer cast, because numbers in a record follow a null bitmap
// and packed slots of varying length and may lie at an unaligned address.
uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The value in the fixed slot of an Int16 or Int32 column.
int32_t LoadInt(ColumnType type, const unsigned char* p) {
  if (type == ColumnType::Int16) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

double LoadFloat(const unsigned char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

size_t CountSetBits(const std::vector<unsigned char>& bytes) {
  size_t n = 0, i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    n += static_cast<size_t>(std::popcount(word));
  }
  for (; i < bytes.size(); ++i) n += static_cast<size_t>(std::popcount(bytes[i]));
  return n;
}

}  // namespace

constexpr size_t kHeader = detail::kRecordHeader;
constexpr size_t kFormEnd = detail::kRecordFormEnd;
constexpr unsigned char kFormFull = detail::kRecordFull;
constexpr unsigned char kFormSparse = detail::kRecordSparse;

// A variable column's offset is its index among the variable columns, a fixed one's is a byte
// position. Int16, String, Int32, Boolean give offsets 0, 0, 2 and 6, with 7 fixed bytes and one
// variable value; slots are packed without padding.
RecordLayout::RecordLayout(const std::vector<StoredColumn>& columns) {
  slots_.reserve(columns.size());
  for (const auto& c : columns) {
    uint32_t size = FixedSize(c.type);
    if (size == 0) {
      slots_.push_back({c.type, true, variableCount_++});
    } else {
      slots_.push_back({c.type, false, fixedBytes_});
      fixedBytes_ += size;
    }
  }
  nullBytes_ = static_cast<uint32_t>((columns.size() + 7) / 8);
}

// Sets the size word, whose flag bit tells block memory from heap memory; total must leave that
// bit free. The heap serves when no block is wanted or TakeFromBlock returns null, and the caller
// fills in everything after the header.
Record Record::Allocate(size_t total, bool inBlock) {
  Record r;
  unsigned char* data = inBlock ? detail::TakeFromBlock(total) : nullptr;
  auto header = static_cast<uint32_t>(total);
  if (data) {
    header |= detail::kRecordInBlock;
  } else {
    data = new unsigned char[total];
  }
  std::memcpy(data, &header, kHeader);
  r.data_.reset(data);
  return r;
}

Record::Record(const Record& other) {
  if (other.data_) {
    size_t n = other.AllocatedSize();
    *this = Allocate(n, false);
    // The header stays as Allocate wrote it: the copy lives on the heap even where the source lies
    // in a block.
    std::memcpy(data_.get() + kHeader, other.data_.get() + kHeader, n - kHeader);
  }
}

Record& Record::operator=(const Record& other) {
  if (this != &other) *this = Record(other);
  return *this;
}

size_t Record::AllocatedSize() const {
  return data_ ? Load32(data_.get()) & ~detail::kRecordInBlock : 0;
}

// Leaves out the header, since equal records may differ in where their memory came from.
bool Record::SameBytes(const Record& other) const {
  size_t n = AllocatedSize();
  return n == other.AllocatedSize() &&
         (n == 0 ||
          std::memcmp(data_.get() + kHeader, other.data_.get() + kHeader, n - kHeader) == 0);
}

bool Record::Sparse() const { return data_[kHeader] == kFormSparse; }

bool Record::NullBit(size_t col) const { return (data_[kFormEnd + (col >> 3)] >> (col & 7)) & 1; }

// Binary search for the first listed column not below col, which relies on BuildSparse writing
// them in ascending order. Returns the entry count when col is not listed, which the readers take
// as null: with columns 3, 7 and 20, col 7 gives 1 and col 8 gives 3.
uint32_t Record::EntryOf(size_t col) const {
  const unsigned char* p = data_.get() + kFormEnd;
  const uint32_t count = Load32(p);
  const unsigned char* columns = p + 4;
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (Load32(columns + 4 * mid) < col) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < count && Load32(columns + 4 * low) == col ? low : count;
}

const unsigned char* Record::EntryValue(uint32_t entry) const {
  const unsigned char* p = data_.get() + kFormEnd;
  const uint32_t count = Load32(p);
  const unsigned char* ends = p + 4 + 4 * count;
  return ends + 4 * count + (entry == 0 ? 0 : Load32(ends + 4 * (entry - 1)));
}

// The ends are running totals, so an entry begins where the one before it ended: with ends 4, 9,
// 9, entry 1 is bytes 4 to 8 and entry 2 is an empty value, which is still not null.
std::string_view Record::EntryBytes(uint32_t entry) const {
  const unsigned char* p = data_.get() + kFormEnd;
  const uint32_t count = Load32(p);
  const unsigned char* ends = p + 4 + 4 * count;
  uint32_t begin = entry == 0 ? 0 : Load32(ends + 4 * (entry - 1));
  uint32_t end = Load32(ends + 4 * entry);
  return {reinterpret_cast<const char*>(ends + 4 * count + begin), end - begin};
}

const unsigned char* Record::Fixed(const RecordLayout& layout) const {
  return data_.get() + kFormEnd + layout.nullBytes_;
}

bool Record::IsNull(const RecordLayout& /*layout*/, size_t col) const {
  if (!data_) return true;
  if (Sparse()) return EntryOf(col) == Load32(data_.get() + kFormEnd);
  return NullBit(col);
}

int32_t Record::Int(const RecordLayout& layout, size_t col) const {
  if (!data_) return 0;
  const auto& s = layout.slots_[col];
  if (Sparse()) {
    uint32_t e = EntryOf(col);
    return e == Load32(data_.get() + kFormEnd) ? 0 : LoadInt(s.type, EntryValue(e));
  }
  if (NullBit(col)) return 0;
  return LoadInt(s.type, Fixed(layout) + s.offset);
}

double Record::Float(const RecordLayout& layout, size_t col) const {
  if (!data_) return 0;
  if (Sparse()) {
    uint32_t e = EntryOf(col);
    return e == Load32(data_.get() + kFormEnd) ? 0 : LoadFloat(EntryValue(e));
  }
  if (NullBit(col)) return 0;
  return LoadFloat(Fixed(layout) + layout.slots_[col].offset);
}

bool Record::Bool(const RecordLayout& layout, size_t col) const {
  if (!data_) return false;
  if (Sparse()) {
    uint32_t e = EntryOf(col);
    return e != Load32(data_.get() + kFormEnd) && *EntryValue(e) != 0;
  }
  if (NullBit(col)) return false;
  return Fixed(layout)[layout.slots_[col].offset] != 0;
}

std::string_view Record::Bytes(const RecordLayout& layout, size_t col) const {
  if (!data_) return {};
  if (Sparse()) {
    uint32_t e = EntryOf(col);
    return e == Load32(data_.get() + kFormEnd) ? std::string_view() : EntryBytes(e);
  }
  // No null test is needed: the builder keeps no bytes for a null variable column, so its begin
  // and end are equal.
  uint32_t index = layout.slots_[col].offset;
  const unsigned char* ends = Fixed(layout) + layout.fixedBytes_;
  const unsigned char* body = ends + 4 * layout.variableCount_;
  uint32_t begin = index == 0 ? 0 : Load32(ends + 4 * (index - 1));
  uint32_t end = Load32(ends + 4 * index);
  return {reinterpret_cast<const char*>(body + begin), end - begin};
}

// Starts with each null bit set, including the spare bits past the last column, which ForEachValue
// must not report. The layout is kept by pointer and must outlive the builder.
RecordBuilder::RecordBuilder(const RecordLayout& layout)
    : layout_(&layout),
      nulls_(layout.nullBytes_, 0xFF),
      fixed_(layout.fixedBytes_),
      variable_(layout.variableCount_),
      borrowed_(layout.variableCount_) {}

template <class F>
void RecordBuilder::ForEachValue(F f) const {
  const unsigned char* nulls = nulls_.data();
  const size_t bytes = nulls_.size();
  size_t i = 0;
  // Columns are visited in ascending order. Bit k of the word is column i * 8 + k in little-endian
  // order alone; elsewhere the byte loop does the work.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= bytes; i += 8) {
      uint64_t values;
      std::memcpy(&values, nulls + i, sizeof values);
      // Works on an inverted copy, so f may null the column it is given. A null byte of 11110101
      // inverts to 00001010, which yields columns 1 and 3 as the lowest set bit is cleared each
      // time.
      for (values = ~values; values != 0; values &= values - 1) {
        f(i * 8 + static_cast<size_t>(std::countr_zero(values)));
      }
    }
  }
  for (; i < bytes; ++i) {
    for (unsigned values = ~nulls[i] & 0xFFu; values != 0; values &= values - 1) {
      f(i * 8 + static_cast<size_t>(std::countr_zero(values)));
    }
  }
}

void RecordBuilder::Clear() { ClearHolding(); }

void RecordBuilder::ClearHolding() {
  // Column by column where few hold values, else everything at once.
  if (4 * holding_ < layout_->ColumnCount()) {
    ForEachValue([this](size_t col) { SetNull(col); });
    return;
  }
  holding_ = 0;
  std::fill(nulls_.begin(), nulls_.end(), 0xFF);
  std::fill(fixed_.begin(), fixed_.end(), 0);
  for (auto& v : variable_) v.clear();
  std::fill(borrowed_.begin(), borrowed_.end(), std::string_view());
}

void RecordBuilder::Load(const Record& record) {
  Clear();
  if (record.Empty()) return;
  const auto& layout = *layout_;
  if (record.Sparse()) {
    const uint32_t count = Load32(record.data_.get() + kFormEnd);
    const unsigned char* columns = record.data_.get() + kFormEnd + 4;
    for (uint32_t e = 0; e < count; ++e) {
      const size_t col = Load32(columns + 4 * e);
      const auto& s = layout.slots_[col];
      if (s.variable) {
        variable_[s.offset] = record.EntryBytes(e);
      } else {
        std::memcpy(fixed_.data() + s.offset, record.EntryValue(e), FixedSize(s.type));
      }
      MarkSet(col);
    }
    return;
  }
  std::memcpy(nulls_.data(), record.data_.get() + kFormEnd, nulls_.size());
  // Spare bits are set and so cancel out: 10 columns with 3 values give 16 bits, 13 of them set,
  // and 3 held.
  holding_ = 8 * nulls_.size() - CountSetBits(nulls_);
  if (!fixed_.empty()) std::memcpy(fixed_.data(), record.Fixed(layout), fixed_.size());
  for (size_t c = 0; c < layout.ColumnCount(); ++c) {
    if (layout.IsVariable(c)) variable_[layout.slots_[c].offset] = record.Bytes(layout, c);
  }
}

bool RecordBuilder::IsNull(size_t col) const { return (nulls_[col >> 3] >> (col & 7)) & 1; }

void RecordBuilder::SetNull(size_t col) {
  // Must come before the bit is set, so that nulling a null column does not lower the count again.
  holding_ -= !IsNull(col);
  nulls_[col >> 3] |= 1u << (col & 7);
  const auto& s = layout_->slots_[col];
  if (s.variable) {
    variable_[s.offset].clear();
    borrowed_[s.offset] = {};
  } else {
    // BuildFull copies the whole fixed area, so a null slot is zeroed to keep records of equal
    // values equal in bytes.
    std::memset(fixed_.data() + s.offset, 0, FixedSize(s.type));
  }
}

void RecordBuilder::SetBytes(size_t col, std::string_view bytes) {
  const uint32_t index = layout_->slots_[col].offset;
  borrowed_[index] = {};
  variable_[index].assign(bytes);
  MarkSet(col);
}

void RecordBuilder::AppendBytes(size_t col, std::string_view bytes) {
  const uint32_t index = layout_->slots_[col].offset;
  // Borrowed bytes are just a view and cannot grow: they become the owned string first, or the
  // append would lose them.
  if (borrowed_[index].data()) {
    variable_[index].assign(borrowed_[index]);
    borrowed_[index] = {};
  }
  variable_[index].append(bytes);
  MarkSet(col);
}

int32_t RecordBuilder::Int(size_t col) const {
  if (IsNull(col)) return 0;
  const auto& s = layout_->slots_[col];
  return LoadInt(s.type, fixed_.data() + s.offset);
}

double RecordBuilder::Float(size_t col) const {
  if (IsNull(col)) return 0;
  return LoadFloat(fixed_.data() + layout_->slots_[col].offset);
}

bool RecordBuilder::Bool(size_t col) const {
  return !IsNull(col) && fixed_[layout_->slots_[col].offset] != 0;
}

std::string_view RecordBuilder::Bytes(size_t col) const {
  return Variable(layout_->slots_[col].offset);
}

std::string_view RecordBuilder::ValueBytes(size_t col) const {
  const auto& s = layout_->slots_[col];
  if (s.variable) return Variable(s.offset);
  return {reinterpret_cast<const char*>(fixed_.data() + s.offset), FixedSize(s.type)};
}

Record RecordBuilder::Build() {
  const auto& layout = *layout_;
  const size_t count = holding_;
  const size_t fullOverhead =
      kFormEnd + nulls_.size() + fixed_.size() + 4 * size_t{layout.variableCount_};
  Record r;
  // Both forms hold the same variable bytes; the sparse one is taken where it at least
  // halves the record, which a row of a catalogue table never does.
  if (2 * (kFormEnd + 4 + 8 * count) <= fullOverhead) {
    // The outer test leaves the value bytes out, so it can do no more than rule the sparse form
    // out; the walk over the values is paid for when it passes.
    size_t fixedBytes = 0, variableBytes = 0;
    ForEachValue([&](size_t col) {
      const auto& s = layout.slots_[col];
      if (s.variable) {
        variableBytes += Variable(s.offset).size();
      } else {
        fixedBytes += FixedSize(s.type);
      }
    });
    if (2 * (kFormEnd + 4 + 8 * count + fixedBytes + variableBytes) <=
        fullOverhead + variableBytes) {
      r = BuildSparse(count, fixedBytes + variableBytes);
    }
  }
  if (r.Empty()) {
    size_t body = 0;
    for (uint32_t i = 0; i < layout.variableCount_; ++i) body += Variable(i).size();
    r = Record::Allocate(fullOverhead + body, inBlocks_);
    r.data_[kHeader] = kFormFull;
    BuildFull(r.data_.get() + kFormEnd);
  }
  ClearHolding();
  return r;
}

// Columns 2 (Int32) and 9 ("abc") give the column list 2, 9, the ends 4, 7 and 7 bytes of values.
// count and body must match what ForEachValue visits, because they fix the buffer's size and where
// its parts begin.
Record RecordBuilder::BuildSparse(size_t count, size_t body) {
  Record r = Record::Allocate(kFormEnd + 4 + 8 * count + body, inBlocks_);
  unsigned char* p = r.data_.get();
  p[kHeader] = kFormSparse;
  auto count32 = static_cast<uint32_t>(count);
  std::memcpy(p + kFormEnd, &count32, sizeof count32);
  unsigned char* columns = p + kFormEnd + 4;
  unsigned char* ends = columns + 4 * count;
  unsigned char* out = ends + 4 * count;
  uint32_t end = 0;
  ForEachValue([&](size_t col) {
    auto col32 = static_cast<uint32_t>(col);
    std::memcpy(columns, &col32, sizeof col32);
    columns += 4;
    std::string_view v = ValueBytes(col);
    std::memcpy(out + end, v.data(), v.size());
    end += static_cast<uint32_t>(v.size());
    std::memcpy(ends, &end, sizeof end);
    ends += 4;
  });
  return r;
}

// Null variable columns get an end too, so that Bytes can index by slot: "ab", null, "c" give ends
// 2, 2, 3.
void RecordBuilder::BuildFull(unsigned char* p) {
  std::memcpy(p, nulls_.data(), nulls_.size());
  p += nulls_.size();
  if (!fixed_.empty()) std::memcpy(p, fixed_.data(), fixed_.size());
  p += fixed_.size();
  unsigned char* ends = p;
  unsigned char* out = p + 4 * variable_.size();
  uint32_t end = 0;
  for (uint32_t i = 0; i < variable_.size(); ++i) {
    const std::string_view v = Variable(i);
    if (!v.empty()) std::memcpy(out, v.data(), v.size());
    out += v.size();
    end += static_cast<uint32_t>(v.size());
    std::memcpy(ends + 4 * i, &end, sizeof end);
  }
}

const char* StoredColumn::KindName() const {
  switch (type) {
    case ColumnType::Int16:
      return "SmallInt";
    case ColumnType::Int32:
      return IsAutoIncSubtype() ? "AutoInc" : "Integer";
    case ColumnType::Float64:
      return "Float";
    case ColumnType::Boolean:
      return "Boolean";
    case ColumnType::String:
      return "String";
    case ColumnType::Memo:
      return "Memo";
    case ColumnType::Blob:
      return "Blob";
  }
  return "Unknown";
}

}  // namespace orvenna::recordset
