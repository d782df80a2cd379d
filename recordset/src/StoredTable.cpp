#include "orvenna/recordset/StoredTable.h"

#include <cstring>

namespace orvenna::recordset {
namespace {

constexpr uint32_t kHeader = sizeof(uint32_t);  // total size of the allocation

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
    default:
      return 0;
  }
}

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

}  // namespace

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

Record::Record(const Record& other) {
  if (other.data_) {
    size_t n = other.AllocatedSize();
    data_.reset(new unsigned char[n]);
    std::memcpy(data_.get(), other.data_.get(), n);
  }
}

Record& Record::operator=(const Record& other) {
  if (this != &other) *this = Record(other);
  return *this;
}

size_t Record::AllocatedSize() const { return data_ ? Load32(data_.get()) : 0; }

bool Record::SameBytes(const Record& other) const {
  size_t n = AllocatedSize();
  return n == other.AllocatedSize() &&
         (n == 0 || std::memcmp(data_.get(), other.data_.get(), n) == 0);
}

const unsigned char* Record::Fixed(const RecordLayout& layout) const {
  return data_.get() + kHeader + layout.nullBytes_;
}

bool Record::IsNull(const RecordLayout& /*layout*/, size_t col) const {
  if (!data_) return true;
  const unsigned char* nulls = data_.get() + kHeader;
  return (nulls[col >> 3] >> (col & 7)) & 1;
}

int32_t Record::Int(const RecordLayout& layout, size_t col) const {
  if (IsNull(layout, col)) return 0;
  const auto& s = layout.slots_[col];
  return LoadInt(s.type, Fixed(layout) + s.offset);
}

double Record::Float(const RecordLayout& layout, size_t col) const {
  if (IsNull(layout, col)) return 0;
  return LoadFloat(Fixed(layout) + layout.slots_[col].offset);
}

bool Record::Bool(const RecordLayout& layout, size_t col) const {
  if (IsNull(layout, col)) return false;
  return Fixed(layout)[layout.slots_[col].offset] != 0;
}

std::string_view Record::Bytes(const RecordLayout& layout, size_t col) const {
  if (!data_) return {};
  uint32_t index = layout.slots_[col].offset;
  const unsigned char* ends = Fixed(layout) + layout.fixedBytes_;
  const unsigned char* body = ends + 4 * layout.variableCount_;
  uint32_t begin = index == 0 ? 0 : Load32(ends + 4 * (index - 1));
  uint32_t end = Load32(ends + 4 * index);
  return {reinterpret_cast<const char*>(body + begin), end - begin};
}

RecordBuilder::RecordBuilder(const RecordLayout& layout)
    : layout_(&layout),
      nulls_(layout.nullBytes_),
      fixed_(layout.fixedBytes_),
      variable_(layout.variableCount_) {
  Clear();
}

void RecordBuilder::Clear() {
  for (size_t c = 0; c < layout_->ColumnCount(); ++c) nulls_[c >> 3] |= 1u << (c & 7);
  std::fill(fixed_.begin(), fixed_.end(), 0);
  for (auto& v : variable_) v.clear();
}

void RecordBuilder::Load(const Record& record) {
  Clear();
  if (record.Empty()) return;
  const auto& layout = *layout_;
  std::memcpy(nulls_.data(), record.data_.get() + kHeader, nulls_.size());
  if (!fixed_.empty()) std::memcpy(fixed_.data(), record.Fixed(layout), fixed_.size());
  for (size_t c = 0; c < layout.ColumnCount(); ++c) {
    if (layout.IsVariable(c)) variable_[layout.slots_[c].offset] = record.Bytes(layout, c);
  }
}

void RecordBuilder::MarkSet(size_t col) { nulls_[col >> 3] &= ~(1u << (col & 7)); }

bool RecordBuilder::IsNull(size_t col) const { return (nulls_[col >> 3] >> (col & 7)) & 1; }

void RecordBuilder::SetNull(size_t col) {
  nulls_[col >> 3] |= 1u << (col & 7);
  const auto& s = layout_->slots_[col];
  if (s.variable) {
    variable_[s.offset].clear();
  } else {
    std::memset(fixed_.data() + s.offset, 0, FixedSize(s.type));
  }
}

void RecordBuilder::SetInt(size_t col, int32_t value) {
  const auto& s = layout_->slots_[col];
  if (s.type == ColumnType::Int16) {
    auto v = static_cast<int16_t>(value);
    std::memcpy(fixed_.data() + s.offset, &v, sizeof v);
  } else {
    std::memcpy(fixed_.data() + s.offset, &value, sizeof value);
  }
  MarkSet(col);
}

void RecordBuilder::SetFloat(size_t col, double value) {
  std::memcpy(fixed_.data() + layout_->slots_[col].offset, &value, sizeof value);
  MarkSet(col);
}

void RecordBuilder::SetBool(size_t col, bool value) {
  fixed_[layout_->slots_[col].offset] = value ? 1 : 0;
  MarkSet(col);
}

void RecordBuilder::SetBytes(size_t col, std::string_view bytes) {
  variable_[layout_->slots_[col].offset].assign(bytes);
  MarkSet(col);
}

void RecordBuilder::AppendBytes(size_t col, std::string_view bytes) {
  variable_[layout_->slots_[col].offset].append(bytes);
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
  return variable_[layout_->slots_[col].offset];
}

Record RecordBuilder::Build() {
  size_t body = 0;
  for (const auto& v : variable_) body += v.size();
  size_t total = kHeader + nulls_.size() + fixed_.size() + 4 * variable_.size() + body;
  Record r;
  r.data_.reset(new unsigned char[total]);
  unsigned char* p = r.data_.get();
  auto total32 = static_cast<uint32_t>(total);
  std::memcpy(p, &total32, kHeader);
  p += kHeader;
  std::memcpy(p, nulls_.data(), nulls_.size());
  p += nulls_.size();
  if (!fixed_.empty()) std::memcpy(p, fixed_.data(), fixed_.size());
  p += fixed_.size();
  unsigned char* ends = p;
  unsigned char* out = p + 4 * variable_.size();
  uint32_t end = 0;
  for (size_t i = 0; i < variable_.size(); ++i) {
    std::memcpy(out, variable_[i].data(), variable_[i].size());
    out += variable_[i].size();
    end += static_cast<uint32_t>(variable_[i].size());
    std::memcpy(ends + 4 * i, &end, sizeof end);
  }
  Clear();
  return r;
}

}  // namespace orvenna::recordset
