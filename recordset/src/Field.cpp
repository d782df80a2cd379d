// The fields: reading and writing values as their kinds allow.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "TableImpl.h"

namespace orvenna::recordset {
namespace {

constexpr int32_t kSmallMin = std::numeric_limits<int16_t>::min();
constexpr int32_t kSmallMax = std::numeric_limits<int16_t>::max();

bool IsIntegerKind(uint8_t kind) {
  return kind == kKindAutoInc || kind == kKindInteger || kind == kKindSmallint;
}

// The values of one record: the edit buffer or a stored version (none: all null).
struct Cell {
  // When builder is set, every accessor reads from it and record is ignored. A default Cell has
  // neither, which is how a field without a column is represented.
  const RecordBuilder* builder = nullptr;
  const Record* record = nullptr;
  const RecordLayout* layout = nullptr;
  size_t col = 0;

  // Callers must test this before using the value accessors: with neither a builder nor a record,
  // those would dereference a null record. The test itself needs no layout in that case, because
  // the missing record is checked first.
  bool IsNull() const {
    if (builder) return builder->IsNull(col);
    return !record || record->IsNull(*layout, col);
  }
  int32_t Int() const { return builder ? builder->Int(col) : record->Int(*layout, col); }
  double Float() const { return builder ? builder->Float(col) : record->Float(*layout, col); }
  bool Bool() const { return builder ? builder->Bool(col) : record->Bool(*layout, col); }
  std::string_view Bytes() const {
    return builder ? builder->Bytes(col) : record->Bytes(*layout, col);
  }
};

// The longest result, "-2147483648", has 11 characters, so 16 are enough and the conversion cannot
// fail. to_chars writes no terminating zero, hence the length taken from r.ptr.
std::string IntegerText(int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string FloatText(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Without a zero byte, find returns npos and substr keeps the whole view. The result points into
// the caller's bytes, so it must not outlive them.
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading blanks, a sign, then decimal digits or up to eight hexadecimal digits after "$",
// "x", "X", "0x" or "0X"; nothing after the digits.
std::optional<int32_t> ParseInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Either sign is consumed, but only "-" sets the flag. Blanks after the sign are not skipped, so
  // "- 5" is rejected below.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  size_t prefix = 0;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  } else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    prefix = 1;
  }
  if (prefix) {
    std::string_view digits = rest.substr(prefix);
    // A prefix alone, such as "$", is no number. The cap of eight digits keeps the shifts below
    // from pushing bits out of the 32-bit value.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    // Hexadecimal input is a bit pattern, not a range-checked magnitude: "$FFFFFFFF" gives -1.
    // Negating in unsigned arithmetic wraps without overflow, so "-$FFFFFFFF" gives 1 and
    // "-$80000000" stays the smallest int32_t.
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
  }
  if (rest.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Testing after each digit stops long input well before the int64_t could overflow. The value
    // 2147483648 itself must pass here, because with a minus sign it is the valid minimum; without
    // one, the range test after the loop rejects it.
    if (v > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

// "t" and "TRU" match "True", while "Trues" is too long. Empty text matches every word, so callers
// must deal with it first.
bool IsPrefixIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() <= word.size() && EqualsIgnoringCase(text, word.substr(0, text.size()));
}

// "%g" keeps six significant digits, so 40000 prints as "40000" but 1234567 as "1.23457e+06". Used
// here only for the numbers in the range message.
std::string FormatG(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

// ---- Variant -----------------------------------------------------------------------------

Variant Variant::Integer(int32_t v) {
  Variant r;
  r.kind_ = Kind::Integer;
  r.int_ = v;
  return r;
}
Variant Variant::Double(double v) {
  Variant r;
  r.kind_ = Kind::Double;
  r.double_ = v;
  return r;
}
Variant Variant::Boolean(bool v) {
  Variant r;
  r.kind_ = Kind::Boolean;
  // Booleans share int_ with integers; only kind_ tells the two apart.
  r.int_ = v ? 1 : 0;
  return r;
}
Variant Variant::Text(std::string v) {
  Variant r;
  r.kind_ = Kind::Text;
  r.text_ = std::move(v);
  return r;
}
Variant Variant::Bytes(std::string v) {
  Variant r;
  // Uses the same storage as Text. The separate kind is what lets SetVariantValue accept or refuse
  // bytes per field kind.
  r.kind_ = Kind::Bytes;
  r.text_ = std::move(v);
  return r;
}

// ---- Field ------------------------------------------------------------------------------

Field::Field(std::string name, int size)
    : name_(std::move(name)), size_(size), declaredSize_(size) {}

Field::~Field() = default;

namespace {

// Templates so that the table's private implementation type is never named here.
template <class TableImpl>
Cell CurrentCell(const TableImpl& m, int column) {
  Cell c;
  c.layout = &m.layout;
  c.col = static_cast<size_t>(column);
  // While a record is being edited or inserted, reads come from the buffer, so values written but
  // not yet posted are visible. In those two states the buffer must exist, as it is dereferenced
  // unchecked.
  if (m.state == TableState::Edit || m.state == TableState::Insert) {
    c.builder = &*m.buffer;
  } else {
    c.record = m.CurrentValues();
  }
  return c;
}

// Reads the given row's stored values whatever the table's state, so pending edits in the buffer
// do not show. As in CurrentCell, the column must not be negative, since it is cast to size_t; the
// Field methods check that before calling.
template <class TableImpl>
Cell RowCell(const TableImpl& m, int column, const RowRef& row) {
  Cell c;
  c.layout = &m.layout;
  c.col = static_cast<size_t>(column);
  c.record = row.values;
  return c;
}

// Null and an empty string both come out as empty text, so a caller that must tell them apart has
// to ask for null separately. Strings end at their first zero byte, whereas kinds in the default
// branch return all their bytes.
std::string CellText(uint8_t kind, const Cell& c) {
  if (c.IsNull()) return {};
  switch (kind) {
    case kKindAutoInc:
    case kKindInteger:
    case kKindSmallint:
      return IntegerText(c.Int());
    case kKindFloat:
      return FloatText(c.Float());
    case kKindBoolean:
      return c.Bool() ? "True" : "False";
    case kKindString:
      return std::string(UpToZero(c.Bytes()));
    default:
      return std::string(c.Bytes());
  }
}

Variant CellVariant(uint8_t kind, const Cell& c) {
  // Memos and blobs are handled before the general null test because their null becomes an empty
  // Text or Bytes variant. For the other kinds, null becomes a null variant.
  if (kind == kKindMemo) return Variant::Text(c.IsNull() ? std::string() : std::string(c.Bytes()));
  if (kind == kKindBlob) return Variant::Bytes(c.IsNull() ? std::string() : std::string(c.Bytes()));
  if (c.IsNull()) return {};
  switch (kind) {
    case kKindFloat:
      return Variant::Double(c.Float());
    case kKindBoolean:
      return Variant::Boolean(c.Bool());
    case kKindString:
      return Variant::Text(std::string(UpToZero(c.Bytes())));
    default:
      return Variant::Integer(c.Int());
  }
}

}  // namespace

bool Field::IsNullValue() const {
  // Testing the column first means that a field without one reads as null and table_ is not
  // touched. The other readers use the same guard.
  if (column_ < 0) return true;
  return CurrentCell(*table_->impl_, column_).IsNull();
}

std::string Field::TextValue() const {
  if (column_ < 0) return {};
  return CellText(kind_, CurrentCell(*table_->impl_, column_));
}

int32_t Field::IntegerValue() const {
  // The kind is checked before the column, so a mismatched call throws even on a field that has no
  // column. After that, both a missing column and a null read as 0.
  if (!IsIntegerKind(kind_)) throw ETableError("Field '" + name_ + "' is not an integer field");
  if (column_ < 0) return 0;
  Cell c = CurrentCell(*table_->impl_, column_);
  return c.IsNull() ? 0 : c.Int();
}

bool Field::BooleanValue() const {
  if (kind_ != kKindBoolean) throw ETableError("Field '" + name_ + "' is not a boolean field");
  if (column_ < 0) return false;
  Cell c = CurrentCell(*table_->impl_, column_);
  return !c.IsNull() && c.Bool();
}

// Integer kinds are accepted too, and every int32_t converts to double exactly. The reverse does
// not hold: IntegerValue refuses a float field.
double Field::FloatValue() const {
  if (kind_ != kKindFloat && !IsIntegerKind(kind_)) {
    throw ETableError("Field '" + name_ + "' is not a numeric field");
  }
  if (column_ < 0) return 0;
  Cell c = CurrentCell(*table_->impl_, column_);
  if (c.IsNull()) return 0;
  return kind_ == kKindFloat ? c.Float() : c.Int();
}

Variant Field::VariantValue() const {
  // Passing an empty Cell keeps the result consistent with a null column: empty text for a memo,
  // empty bytes for a blob, a null variant otherwise.
  if (column_ < 0) return CellVariant(kind_, Cell{});
  return CellVariant(kind_, CurrentCell(*table_->impl_, column_));
}

// Appends to the stream, keeping what it already holds, and adds at most limit bytes. The bytes go
// out raw: a zero byte does not end them as it does in CellText. A null adds nothing.
void Field::WriteContentTo(std::string& stream, size_t limit) const {
  if (column_ < 0) return;
  Cell c = CurrentCell(*table_->impl_, column_);
  if (!c.IsNull()) stream.append(c.Bytes().substr(0, limit));
}

bool Field::IsNullIn(const RowRef& row) const {
  if (column_ < 0) return true;
  return RowCell(*table_->impl_, column_, row).IsNull();
}

std::string Field::TextIn(const RowRef& row) const {
  if (column_ < 0) return {};
  return CellText(kind_, RowCell(*table_->impl_, column_, row));
}

int32_t Field::IntegerIn(const RowRef& row) const {
  if (!IsIntegerKind(kind_)) throw ETableError("Field '" + name_ + "' is not an integer field");
  if (column_ < 0) return 0;
  Cell c = RowCell(*table_->impl_, column_, row);
  return c.IsNull() ? 0 : c.Int();
}

void Field::WriteContentIn(const RowRef& row, std::string& stream, size_t limit) const {
  if (column_ < 0) return;
  Cell c = RowCell(*table_->impl_, column_, row);
  if (!c.IsNull()) stream.append(c.Bytes().substr(0, limit));
}

// The counterpart of VariantValue for a given row, with the same treatment of nulls and of a
// missing column.
Variant Field::VariantIn(const RowRef& row) const {
  if (column_ < 0) return CellVariant(kind_, Cell{});
  return CellVariant(kind_, RowCell(*table_->impl_, column_, row));
}

void Field::ClearValue() {
  if (!table_) throw ETableError("Field '" + name_ + "' belongs to no table");
  TRecordTable::Impl& m = *table_->impl_;
  // The buffer is touched only between BeginFieldWrite and EndFieldWrite, and every setter keeps
  // this order. Code added here should not use m.buffer before the first call.
  m.BeginFieldWrite(*this);
  m.buffer->SetNull(column_);
  m.EndFieldWrite(*this);
}

void Field::SetIntegerValue(int32_t value) {
  if (!IsIntegerKind(kind_)) throw ETableError("Field '" + name_ + "' is not an integer field");
  if (!table_) throw ETableError("Field '" + name_ + "' belongs to no table");
  TRecordTable::Impl& m = *table_->impl_;
  // The 16-bit range applies to smallint fields and also to any integer field whose column is
  // stored as Int16. The column test guards the layout lookup against a negative index.
  bool small =
      kind_ == kKindSmallint || (column_ >= 0 && m.layout.TypeOf(column_) == ColumnType::Int16);
  // Checked before BeginFieldWrite, so a refused value such as 40000 leaves the buffer unchanged.
  if (small && (value < kSmallMin || value > kSmallMax)) {
    throw ETableError(text::Message(
        text::Form("%1 is not a valid value for field '%2'. The allowed range is %3 to %4"),
        {FormatG(value), name_, FormatG(kSmallMin), FormatG(kSmallMax)}));
  }
  m.BeginFieldWrite(*this);
  m.buffer->SetInt(column_, value);
  m.EndFieldWrite(*this);
}

void Field::SetBooleanValue(bool value) {
  if (kind_ != kKindBoolean) throw ETableError("Field '" + name_ + "' is not a boolean field");
  if (!table_) throw ETableError("Field '" + name_ + "' belongs to no table");
  TRecordTable::Impl& m = *table_->impl_;
  m.BeginFieldWrite(*this);
  m.buffer->SetBool(column_, value);
  m.EndFieldWrite(*this);
}

void Field::SetFloatValue(double value) {
  if (kind_ != kKindFloat) throw ETableError("Field '" + name_ + "' is not a float field");
  if (!table_) throw ETableError("Field '" + name_ + "' belongs to no table");
  TRecordTable::Impl& m = *table_->impl_;
  m.BeginFieldWrite(*this);
  m.buffer->SetFloat(column_, value);
  m.EndFieldWrite(*this);
}

void Field::SetTextValue(std::string_view text) {
  if (!table_) throw ETableError("Field '" + name_ + "' belongs to no table");
  TRecordTable::Impl& m = *table_->impl_;
  switch (kind_) {
    case kKindAutoInc:
    case kKindInteger:
    case kKindSmallint: {
      // Empty text means null here, not 0; ParseInteger would reject it.
      if (text.empty()) {
        ClearValue();
        return;
      }
      std::optional<int32_t> v = ParseInteger(text);
      if (!v) {
        throw ETableError(text::Message(
            text::Form("'%1' is not a valid integer value for field '%2'"), {text, name_}));
      }
      SetIntegerValue(*v);
      return;
    }
    case kKindBoolean: {
      // Must come before the prefix tests, since empty text is a prefix of "False" and would
      // otherwise be stored as false.
      if (text.empty()) {
        ClearValue();
      } else if (IsPrefixIgnoringCase(text, "False")) {
        SetBooleanValue(false);
      } else if (IsPrefixIgnoringCase(text, "True")) {
        SetBooleanValue(true);
      } else {
        throw ETableError(text::Message(
            text::Form("'%1' is not a valid boolean value for field '%2'"), {text, name_}));
      }
      return;
    }
    case kKindString: {
      // Cuts at the first zero byte, then to size_ bytes, with a negative size counting as 0. With
      // size 3, "ab cd" becomes "ab " and, unless trailing blanks are kept, then "ab".
      std::string_view v = UpToZero(text).substr(0, static_cast<size_t>(std::max(size_, 0)));
      // For text made only of blanks, find_last_not_of returns npos, and adding 1 wraps to 0,
      // which leaves an empty view.
      if (!m.self.KeepTrailingBlanks()) v = v.substr(0, v.find_last_not_of(' ') + 1);
      m.BeginFieldWrite(*this);
      m.buffer->SetBytes(column_, v);
      m.EndFieldWrite(*this);
      return;
    }
    case kKindMemo:
    case kKindBlob:
      m.BeginFieldWrite(*this);
      // Empty text makes a memo or blob null, while the string case above hands an empty value to
      // SetBytes. Other text is stored whole, without cutting or trimming.
      if (text.empty()) {
        m.buffer->SetNull(column_);
      } else {
        m.buffer->SetBytes(column_, text);
      }
      m.EndFieldWrite(*this);
      return;
    // Float fields end up here: their value can be read as text but not set from it.
    default:
      throw ETableError("Field '" + name_ + "' cannot be written as text");
  }
}

void Field::SetVariantValue(const Variant& value) {
  using K = Variant::Kind;
  // Comes before the switch so that null clears a field of whatever kind.
  if (value.IsNull()) {
    ClearValue();
    return;
  }
  auto invalid = [&] {
    return ETableError(text::Message(text::Form("Invalid value for field '%1'"), {name_}));
  };
  switch (kind_) {
    case kKindAutoInc:
    case kKindInteger:
    case kKindSmallint:
      if (value.kind() == K::Integer) return SetIntegerValue(value.AsInteger());
      // Text takes the same path as typed input, so "$1F" stores 31 and empty text clears the
      // field. A Double is refused rather than rounded.
      if (value.kind() == K::Text) return SetTextValue(value.AsString());
      throw invalid();
    case kKindFloat:
      if (value.kind() == K::Double) return SetFloatValue(value.AsDouble());
      if (value.kind() == K::Integer) return SetFloatValue(value.AsInteger());
      throw invalid();
    case kKindBoolean:
      if (value.kind() == K::Boolean) return SetBooleanValue(value.AsBoolean());
      if (value.kind() == K::Text) return SetTextValue(value.AsString());
      throw invalid();
    case kKindString:
    case kKindMemo:
      switch (value.kind()) {
        case K::Text:
        // Bytes are treated as text, so in a string field they are still cut at a zero byte and at
        // the field's size.
        case K::Bytes:
          return SetTextValue(value.AsString());
        case K::Integer:
          return SetTextValue(IntegerText(value.AsInteger()));
        case K::Double:
          return SetTextValue(FloatText(value.AsDouble()));
        case K::Boolean:
          // Uses the same spelling as CellText, so a boolean copied into a text field reads the
          // same as its source.
          return SetTextValue(value.AsBoolean() ? "True" : "False");
        default:
          throw invalid();
      }
    case kKindBlob:
      if (value.kind() == K::Text || value.kind() == K::Bytes) {
        return SetTextValue(value.AsString());
      }
      throw invalid();
    default:
      throw invalid();
  }
}

}  // namespace orvenna::recordset
