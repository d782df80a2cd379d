#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Params.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::datapacket {
namespace {

using recordset::ColumnType;
using recordset::Record;
using recordset::RecordLayout;
using recordset::StoredColumn;
using recordset::StoredParam;
using recordset::StoredTable;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
constexpr std::string_view kUtf8Declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  ";

// What each byte of an attribute name or value becomes in one form of the text.
struct ByteTable {
  std::array<bool, 256> plain{};
  std::array<std::string, 256> replacement;

  explicit ByteTable(PacketForm form) {
    for (int b = 0; b < 256; ++b) {
      plain[b] = true;
      if (b >= 0x80 && form == PacketForm::Utf8) {
        plain[b] = false;
        text::AppendUtf8(replacement[b], text::CodePageToUnicode(static_cast<unsigned char>(b)));
      }
    }
    auto set = [&](unsigned char b, std::string_view s) {
      plain[b] = false;
      replacement[b] = s;
    };
    set('<', "&lt;");
    set('>', "&gt;");
    set('&', "&amp;");
    set('\'', "&apos;");
    set('"', "&quot;");
    set('\r', "&#013;");
    set('\n', "&#010;");
    set('\t', "&#009;");
    set('\\', "&#092;");
    set(0, "");
  }
};

const ByteTable& TableFor(PacketForm form) {
  static const ByteTable single(PacketForm::SingleByte);
  static const ByteTable utf8(PacketForm::Utf8);
  return form == PacketForm::Utf8 ? utf8 : single;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The name under which a column's values appear in ROW elements.
std::string AttrName(const std::string& name) {
  std::string a = name;
  for (char& c : a) {
    switch (c) {
      case ' ':
      case '(':
      case ')':
      case '#':
      case '*':
      case '!':
      case '$':
      case '%':
      case '?':
        c = '_';
        break;
      default:
        break;
    }
  }
  return a;
}

const char* TypeName(ColumnType type) {
  switch (type) {
    case ColumnType::Int16:
      return "i2";
    case ColumnType::Int32:
      return "i4";
    case ColumnType::Float64:
      return "r8";
    case ColumnType::Boolean:
      return "boolean";
    case ColumnType::String:
      return "string";
    case ColumnType::Memo:
    case ColumnType::Blob:
      return "bin.hex";
  }
  throw DatapacketError("Fieldtype not supported for XML.");
}

// Writes the float text into buf (at least 32 bytes) and returns its end.
char* FormatFloatTo(char* buf, double v) {
  char* o = buf;
  if (!std::isfinite(v)) {
    *o++ = std::signbit(v) ? '-' : '+';
    std::memcpy(o, std::isnan(v) ? "NAN" : "INF", 3);
    return o + 3;
  }
  if (v == 0) {
    *o++ = '0';
    return o;
  }
  // d.ddddddddddddddde[+-]XX: 16 significant digits, correctly rounded.
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 15);
  const char* s = sci;
  if (*s == '-') {
    *o++ = '-';
    ++s;
  }
  char digits[16];
  digits[0] = s[0];
  std::memcpy(digits + 1, s + 2, 15);
  int exponent = 0;
  std::from_chars(s + 18 + (s[18] == '+'), r.ptr, exponent);
  int count = 16;
  while (count > 1 && digits[count - 1] == '0') --count;
  if (exponent < -4 || exponent >= 16) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, count - 1);
      o += count - 1;
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *o++ = '0';
    o = std::to_chars(o, o + 4, magnitude).ptr;
  } else if (exponent < 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > exponent; --i) *o++ = '0';
    std::memcpy(o, digits, count);
    o += count;
  } else {
    int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
    if (count > whole) {
      *o++ = '.';
      std::memcpy(o, digits + whole, count - whole);
      o += count - whole;
    }
  }
  return o;
}

class Writer {
 public:
  Writer(const StoredTable& table, PacketForm form)
      : table_(table), form_(form), bytes_(TableFor(form)), layout_(table.columns) {}

  std::string Write(const std::vector<int>* order) {
    out_.reserve(EstimatedSize());
    out_ += form_ == PacketForm::Utf8 ? kUtf8Declaration : kDeclaration;
    out_ += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    attrNames_.reserve(table_.columns.size());
    for (const auto& column : table_.columns) WriteField(column);
    out_ += "</FIELDS>";
    WriteParams();
    out_ += "</METADATA><ROWDATA>";
    WriteRows(order);
    out_ += "</ROWDATA></DATAPACKET>";
    return std::move(out_);
  }

 private:
  size_t EstimatedSize() const {
    size_t n = 512 + 64 * table_.columns.size();
    for (const auto& r : table_.records) n += 16 + r.values.AllocatedSize() * 3 / 2;
    return n;
  }

  void Escaped(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
      const char* run = p;
      while (p < end && bytes_.plain[static_cast<unsigned char>(*p)]) ++p;
      out_.append(run, p);
      if (p < end) out_ += bytes_.replacement[static_cast<unsigned char>(*p++)];
    }
  }

  void Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    Escaped(name);
    out_ += "=\"";
    Escaped(value);
    out_ += '"';
  }

  void Integer(int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  void IntegerAttribute(std::string_view name, int64_t v) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    Integer(v);
    out_ += '"';
  }

  // Writes the listed parameters as attributes and returns whether any other is left for
  // PARAM children.
  bool ListedParams(const std::vector<StoredParam>& params) {
    bool children = false;
    for (const auto& p : params) {
      if (detail::IsListedParam(p.name)) {
        Attribute(p.name, p.value);
      } else {
        children = true;
      }
    }
    return children;
  }

  void ParamChildren(const std::vector<StoredParam>& params) {
    for (const auto& p : params) {
      if (detail::IsListedParam(p.name)) continue;
      out_ += "<PARAM";
      Attribute("Name", p.name);
      Attribute("Value", p.value);
      if (!p.typeName.empty()) Attribute("Type", p.typeName);
      if (p.roundtrip) out_ += " Roundtrip=\"True\"";
      out_ += "/>";
    }
  }

  void WriteField(const StoredColumn& c) {
    std::string attrName = AttrName(c.name);
    out_ += "<FIELD";
    if (attrName != c.name) Attribute("fieldname", c.name);
    Attribute("attrname", attrName);
    out_ += " fieldtype=\"";
    out_ += TypeName(c.type);
    out_ += '"';
    if (c.attributes & recordset::kAttrReadOnly) out_ += " readonly=\"true\"";
    if (c.attributes & recordset::kAttrRequired) out_ += " required=\"true\"";
    if (c.attributes & recordset::kAttrHidden) out_ += " hidden=\"true\"";
    if (c.attributes & recordset::kAttrLinkField) out_ += " linkfield=\"true\"";
    if (c.type == ColumnType::Memo) {
      out_ += " SUBTYPE=\"Text\"";
    } else if (c.type == ColumnType::Blob && c.subtype.empty()) {
      out_ += " SUBTYPE=\"Binary\"";
    } else if (!c.subtype.empty()) {
      Attribute("SUBTYPE", c.subtype);
    }
    if (c.decimals != 0) IntegerAttribute("DECIMALS", c.decimals);
    bool sized =
        c.type == ColumnType::String || c.type == ColumnType::Memo || c.type == ColumnType::Blob;
    if (sized && c.width != 0) IntegerAttribute("WIDTH", c.width);
    if (c.calculated) out_ += " CALCULATED=\"1\"";
    if (ListedParams(c.params)) {
      out_ += '>';
      ParamChildren(c.params);
      out_ += "</FIELD>";
    } else {
      out_ += "/>";
    }
    // Names in ROW are not escaped: the reader takes attribute names as written.
    attrNames_.push_back(form_ == PacketForm::Utf8 ? text::CodePageToUtf8(attrName)
                                                   : std::move(attrName));
  }

  void Numbers(std::string_view name, const auto& values) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    bool first = true;
    for (auto v : values) {
      if (!first) out_ += ' ';
      first = false;
      Integer(v);
    }
    out_ += '"';
  }

  void WriteParams() {
    out_ += "<PARAMS";
    if (table_.defaultOrder) {
      Numbers("DEFAULT_ORDER", *table_.defaultOrder);
      if (!table_.uniqueOrderParam.empty()) Numbers(table_.uniqueOrderParam, *table_.defaultOrder);
    }
    if (!table_.changeLog.empty()) {
      std::vector<int64_t> numbers;
      numbers.reserve(table_.changeLog.size() * 3);
      for (const auto& e : table_.changeLog) {
        numbers.push_back(e.record);
        numbers.push_back(e.previous);
        numbers.push_back(e.kind);
      }
      Numbers("CHANGE_LOG", numbers);
    }
    if (table_.autoIncValue) IntegerAttribute("AUTOINCVALUE", *table_.autoIncValue);
    if (ListedParams(table_.params)) {
      out_ += '>';
      ParamChildren(table_.params);
      out_ += "</PARAMS>";
    } else {
      out_ += "/>";
    }
  }

  void WriteRows(const std::vector<int>* order) {
    const auto& records = table_.records;
    if (!table_.changeLog.empty()) {
      for (const auto& r : records) WriteRow(r.values, r.state);
    } else if (order) {
      for (int n : *order) WriteRow(records.at(static_cast<size_t>(n) - 1).values, 0);
    } else {
      constexpr uint8_t gone =
          recordset::kStateSuperseded | recordset::kStateDeleted | recordset::kStateDiscarded;
      for (const auto& r : records) {
        if (!(r.state & gone)) WriteRow(r.values, 0);
      }
    }
  }

  void WriteRow(const Record& r, uint8_t state) {
    out_ += "<ROW";
    if (state != 0) IntegerAttribute("RowState", state);
    for (size_t col = 0; col < attrNames_.size(); ++col) {
      if (r.IsNull(layout_, col)) continue;
      out_ += ' ';
      out_ += attrNames_[col];
      out_ += "=\"";
      switch (layout_.TypeOf(col)) {
        case ColumnType::Int16:
        case ColumnType::Int32:
          Integer(r.Int(layout_, col));
          break;
        case ColumnType::Float64:
          Float(r.Float(layout_, col));
          break;
        case ColumnType::Boolean:
          out_ += r.Bool(layout_, col) ? "TRUE" : "FALSE";
          break;
        case ColumnType::String:
        case ColumnType::Memo:
          Escaped(r.Bytes(layout_, col));
          break;
        case ColumnType::Blob:
          Base64(r.Bytes(layout_, col));
          break;
      }
      out_ += '"';
    }
    out_ += "/>";
  }

  void Float(double v) {
    char buf[32];
    out_.append(buf, FormatFloatTo(buf, v));
  }

  void Base64(std::string_view bytes) {
    size_t at = out_.size();
    out_.resize(at + (bytes.size() + 2) / 3 * 4);
    char* o = out_.data() + at;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
      o[0] = kBase64[v >> 18];
      o[1] = kBase64[(v >> 12) & 63];
      o[2] = kBase64[(v >> 6) & 63];
      o[3] = kBase64[v & 63];
      o += 4;
    }
    if (n - i == 1) {
      uint32_t v = p[i] << 16;
      o[0] = kBase64[v >> 18];
      o[1] = kBase64[(v >> 12) & 63];
      o[2] = '=';
      o[3] = '=';
    } else if (n - i == 2) {
      uint32_t v = p[i] << 16 | p[i + 1] << 8;
      o[0] = kBase64[v >> 18];
      o[1] = kBase64[(v >> 12) & 63];
      o[2] = kBase64[(v >> 6) & 63];
      o[3] = '=';
    }
  }

 private:
  const StoredTable& table_;
  PacketForm form_;
  const ByteTable& bytes_;
  RecordLayout layout_;
  std::vector<std::string> attrNames_;
  std::string out_;
};

}  // namespace

std::string WriteXmlDatapacket(const StoredTable& table, PacketForm form,
                               const std::vector<int>* order) {
  return Writer(table, form).Write(order);
}

std::string FormatFloat(double value) {
  char buf[32];
  return std::string(buf, FormatFloatTo(buf, value));
}

}  // namespace orvenna::datapacket
