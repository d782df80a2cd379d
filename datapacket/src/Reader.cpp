// The grammar of the XML datapacket: its sections, columns, parameters and rows.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "Digits.h"
#include "Params.h"
#include "Prolog.h"
#include "ReadFault.h"
#include "Rows.h"
#include "Scanner.h"
#include "Unescape.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::datapacket {
namespace {

using namespace detail;
using recordset::ColumnType;
using recordset::StoredColumn;
using recordset::StoredParam;
using recordset::StoredTable;

// Blank-separated integers.
template <class T>
std::vector<T> ParseNumbers(std::string_view v) {
  // The end is tested only after blanks are skipped, so trailing blanks add no number and a blank
  // or empty text gives an empty list.
  std::vector<T> numbers;
  size_t i = 0;
  while (true) {
    while (i < v.size() && Blank(v[i])) ++i;
    if (i == v.size()) return numbers;
    size_t start = i;
    while (i < v.size() && !Blank(v[i])) ++i;
    numbers.push_back(static_cast<T>(ParseInteger(v.substr(start, i - start))));
  }
}

// True for a text that starts with T or t, or for a number other than zero; an empty text is
// false.
bool ReadBoolParam(std::string_view v) {
  if (!v.empty() && (v[0] == 'T' || v[0] == 't')) return true;
  return NumberPresent(v) && ParseInteger(v) != 0;
}

bool KnownSubtype(std::string_view s) {
  static constexpr std::string_view kNames[] = {
      "Autoinc",        "Text",        "Binary",    "Formatted", "Ole",     "Graphics",
      "dBASEOle",       "TypedBinary", "HMemo",     "HBinary",   "Money",   "AccessOle",
      "ADTNestedTable", "FixedChar",   "Reference", "BFile",     "ADTDate", "Guid",
  };
  for (auto n : kNames) {
    if (n == s) return true;
  }
  return false;
}

// The subtypes that make a "bin.hex" column a Blob. "Text" is missing because AddColumn makes it a
// Memo; each name here is also in KnownSubtype, so AddColumn keeps it.
bool BlobSubtype(std::string_view s) {
  static constexpr std::string_view kNames[] = {"Binary",   "Formatted",   "Ole",   "Graphics",
                                                "dBASEOle", "TypedBinary", "HMemo", "HBinary"};
  for (auto n : kNames) {
    if (n == s) return true;
  }
  return false;
}

// A column name that the writer can put into ROW as an attribute name again.
bool WritableName(std::string_view name) {
  // The row reader takes "RowState" for the state of the row, so no column may be written under
  // that name.
  if (name.empty() || name == "RowState") return false;
  for (unsigned char c : name) {
    if (c < 32 || c == '=' || c == '>') return false;
  }
  return true;
}

// What a FIELD element said about its column, before it is checked.
struct FieldSpec {
  const char* element = nullptr;  // where the FIELD tag starts
  bool hasAttrName = false;
  bool hasTagName = false;
  bool hasFieldName = false;
  bool hasType = false;
  std::string attrName;
  std::string fieldName;
  std::string type;
  bool hasSubtype = false;
  bool hasWidth = false;
  bool hasDecimals = false;
  bool hasCalculated = false;
  // Filled directly while attributes and parameters are read; AddColumn then sets its type and
  // name and moves it into the table.
  StoredColumn column;
};

// A recursive descent over the scanner's tags. A method that is given a Start tag must read
// children until NextChild returns false, which consumes the end tag; for any other kind it must
// not ask for children, as nothing was opened. The scanner's attributes and tag start belong to
// the tag read last, so they are used before the next call of NextChild.
class Reader {
 public:
  Reader(const char* p, const char* end, const ReadOptions& options)
      : scanner_(p, end), end_(end), options_(options) {}

  StoredTable Read() {
    Tag t;
    if (!NextChild(t)) Fail(kMismatch);
    if (t.name == "DATAPACKET") {
      if (t.kind == TagKind::Start) {
        Tag c;
        bool first = true;
        while (NextChild(c)) {
          // Only the first child is held to these two names; later ones that are unknown are
          // skipped by Section.
          if (first && c.name != "METADATA" && c.name != "ROWDATA") Fail(kMismatch);
          first = false;
          Section(c);
        }
      }
    } else if (t.name == "METADATA" || t.name == "ROWDATA") {
      Section(t);
    } else {
      Fail(kMismatch);
    }
    while (NextChild(t)) Section(t);
    // Also reached for an empty DATAPACKET, which has no section to fail in.
    if (!haveMetaData_) Fail(kNoMetaData);
    // Runs after the last section, when the columns and the other parameters it consults are
    // complete.
    Finish();
    // A member is not moved implicitly on return; without the move the whole table would be
    // copied.
    return std::move(table_);
  }

 private:
  // A fault in the structure: the reader stopped at the tag it read last.
  [[noreturn]] void Fail(const char* message) const { FailAt(message, scanner_.tagStart()); }

  // The next child of the innermost open element; false at its end tag (or at the end of
  // the text at the top level).
  bool NextChild(Tag& t) {
    t = scanner_.Next();
    if (t.kind == TagKind::Eof) {
      if (depth_ > 0) Fail(kMismatch);
      return false;
    }
    if (t.kind == TagKind::End) {
      // An end tag must name the innermost open element, so elements cannot overlap.
      if (depth_ == 0 || t.name != open_[depth_ - 1]) Fail(kMismatch);
      --depth_;
      return false;
    }
    // Tested before the kind of the tag, so with 63 elements open even an empty child is refused.
    // It also keeps the write to `open_` within the array.
    if (depth_ >= kMaxOpenElements) Fail(kMismatch);
    if (t.kind == TagKind::Start) open_[depth_++] = t.name;
    return true;
  }

  // Reads past an element and all below it. The content is ignored, but its nesting is still
  // checked by NextChild, whose limit on open elements also bounds this recursion.
  void Skip(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    Tag c;
    while (NextChild(c)) Skip(c);
  }

  // The first METADATA and the first ROWDATA count, in that order; repeats are skipped like
  // unknown elements. ROWDATA ahead of METADATA is a fault, because rows cannot be matched without
  // columns.
  void Section(const Tag& t) {
    if (t.name == "METADATA" && !haveMetaData_ && !haveRows_) {
      MetaData(t);
    } else if (t.name == "ROWDATA" && !haveRows_) {
      if (!haveMetaData_) Fail(kNoMetaData);
      haveRows_ = true;
      Rows(t);
    } else {
      Skip(t);
    }
  }

  void MetaData(const Tag& t) {
    haveMetaData_ = true;
    Tag c;
    // FIELDS must come first. The kind is tested before NextChild is called, since a METADATA
    // without content has no children to read and the call would take the tag after it.
    if (t.kind != TagKind::Start || !NextChild(c) || c.name != "FIELDS") Fail(kMismatch);
    Fields(c);
    bool haveParams = false;
    while (NextChild(c)) {
      if (c.name == "PARAMS" && !haveParams) {
        haveParams = true;
        Params(c);
      } else {
        Skip(c);
      }
    }
  }

  void Fields(const Tag& t) {
    if (t.kind == TagKind::Start) {
      Tag c;
      while (NextChild(c)) {
        if (c.name == "FIELD") {
          Field(c);
        } else {
          Skip(c);
        }
      }
    }
    if (table_.columns.empty()) Fail(kMismatch);
  }

  void Field(const Tag& t) {
    FieldSpec f;
    // Kept now because reading the children moves the scanner's tag start, and AddColumn reports
    // its faults at the FIELD tag.
    f.element = scanner_.tagStart();
    for (const Attr& a : scanner_.attrs()) FieldAttribute(f, a);
    if (t.kind == TagKind::Start) {
      Tag c;
      while (NextChild(c)) {
        if (c.name == "PARAM") {
          // The PARAM's attributes are taken before Skip, which reads on through any children and
          // would replace them.
          StoredParam p = ParamElement();
          ColumnParam(f, std::move(p));
        }
        Skip(c);
      }
    }
    AddColumn(f);
  }

  void FieldAttribute(FieldSpec& f, const Attr& a) {
    // Names are taken as written: the rows spell them so, escapes and all.
    auto name = [&](bool& seen, std::string& into) {
      // The first of repeated attributes wins.
      if (seen) return;
      seen = true;
      into = a.value;
    };
    auto flag = [&](uint8_t bit) {
      // Only "true" has an effect: a later "false" for the same flag does not clear the bit.
      if (EqualNoCase(a.value, "true")) f.column.attributes |= bit;
    };
    if (a.name == "attrname") {
      name(f.hasAttrName, f.attrName);
    } else if (a.name == "tagname") {
      f.hasTagName = true;
    } else if (a.name == "fieldname") {
      name(f.hasFieldName, f.fieldName);
    } else if (a.name == "fieldtype") {
      if (!f.hasType) {
        f.hasType = true;
        f.type = a.value;
      }
    } else if (a.name == "readonly") {
      flag(recordset::kAttrReadOnly);
    } else if (a.name == "required") {
      flag(recordset::kAttrRequired);
    } else if (a.name == "hidden") {
      flag(recordset::kAttrHidden);
    } else if (a.name == "linkfield") {
      flag(recordset::kAttrLinkField);
    } else {
      // Any other attribute is a parameter, and goes the same way as a PARAM child does.
      StoredParam p;
      p.name = a.name;
      ParamText(a.value, p.value);
      ColumnParam(f, std::move(p));
    }
  }

  // Sorts a parameter into its own member of the column or into the general list. FIELD's
  // attributes arrive before its PARAM children, so for SUBTYPE, WIDTH, DECIMALS and CALCULATED a
  // usable attribute beats a child of the same name.
  void ColumnParam(FieldSpec& f, StoredParam p) {
    int32_t number = 0;
    if (p.name == "SUBTYPE") {
      if (!f.hasSubtype) {
        f.hasSubtype = true;
        f.column.subtype = std::move(p.value);
      }
    } else if (p.name == "WIDTH") {
      // A text that is not an integer leaves the flag unset, so a later WIDTH can still supply the
      // number.
      if (!f.hasWidth && ReadInteger(p.value, number)) {
        f.hasWidth = true;
        f.column.width = static_cast<int16_t>(number);
      }
    } else if (p.name == "DECIMALS") {
      if (!f.hasDecimals && ReadInteger(p.value, number)) {
        f.hasDecimals = true;
        f.column.decimals = static_cast<int16_t>(number);
      }
    } else if (p.name == "CALCULATED") {
      if (!f.hasCalculated) {
        f.hasCalculated = true;
        f.column.calculated = ReadBoolParam(p.value);
      }
    } else {
      f.column.params.push_back(std::move(p));
    }
  }

  void AddColumn(FieldSpec& f) {
    if (!f.hasAttrName) {
      // Columns held in child elements are not part of this format's use.
      if (f.hasTagName) FailAt(kInvalidFieldType, f.element);
      FailAt(kMismatch, f.element);
    }
    if (!f.hasType) FailAt(kInvalidFieldType, f.element);
    StoredColumn& c = f.column;
    std::string_view type = f.type;
    if (type == "i4" || type == "int") {
      c.type = ColumnType::Int32;
    } else if (type == "i2") {
      c.type = ColumnType::Int16;
    } else if (type == "r8") {
      c.type = ColumnType::Float64;
    } else if (type == "boolean") {
      c.type = ColumnType::Boolean;
    } else if (type == "string") {
      // A text column holds at least one byte.
      if (!f.hasWidth || c.width < 1) FailAt(kInvalidParameter, f.element);
      c.type = ColumnType::String;
    } else if (type == "bin.hex") {
      // This decides which message is given: a WIDTH without a SUBTYPE passes here, but the empty
      // subtype then ends in the invalid field type below.
      if (!f.hasSubtype && !f.hasWidth) FailAt(kInvalidParameter, f.element);
      if (c.subtype == "Text") {
        c.type = ColumnType::Memo;
      } else if (BlobSubtype(c.subtype)) {
        c.type = ColumnType::Blob;
      } else {
        FailAt(kInvalidFieldType, f.element);
      }
    } else {
      FailAt(kInvalidFieldType, f.element);
    }
    // Done after the type is chosen, so that an unknown subtype is a fault for "bin.hex" but is
    // merely dropped for the other types.
    if (!KnownSubtype(c.subtype)) c.subtype.clear();
    if (c.subtype == "Autoinc") c.attributes |= recordset::kAttrReadOnly;
    // The attrname is copied, not moved, as it is still needed below to match the rows.
    c.name = f.hasFieldName ? std::move(f.fieldName) : f.attrName;
    // Different names can become the same here: "A B" and "A#B" both give "A_B", so the second of
    // them is refused.
    std::string written = detail::AttrName(c.name);
    // Written back, each column needs a name of its own in ROW.
    if (!WritableName(written) || !writtenNames_.insert(std::move(written)).second) {
      FailAt(kMismatch, f.element);
    }
    // Stays parallel to `table_.columns`, index for index. It holds the name that ROW uses in this
    // text, which may differ from the column's name; several columns may share one, and RowReader
    // deals out its values among them.
    attrNames_.push_back(std::move(f.attrName));
    table_.columns.push_back(std::move(c));
  }

  // The attributes of a PARAM element that the scanner has just read.
  StoredParam ParamElement() {
    StoredParam p;
    p.asElement = true;
    bool haveName = false, haveValue = false, haveType = false;
    for (const Attr& a : scanner_.attrs()) {
      if (a.name == "Name" && !haveName) {
        haveName = true;
        ParamText(a.value, p.name);
      } else if (a.name == "Value" && !haveValue) {
        haveValue = true;
        ParamText(a.value, p.value);
      } else if (a.name == "Type" && !haveType) {
        haveType = true;
        ParamText(a.value, p.typeName);
      } else if (a.name == "Roundtrip") {
        // Its presence is enough; the value is not looked at.
        p.roundtrip = true;
      }
    }
    // Only the value is required; a parameter without a Name keeps an empty one.
    if (!haveValue) Fail(kMismatch);
    return p;
  }

  void Params(const Tag& t) {
    for (const Attr& a : scanner_.attrs()) {
      StoredParam p;
      p.name = a.name;
      ParamText(a.value, p.value);
      TableParam(std::move(p));
    }
    if (t.kind != TagKind::Start) return;
    Tag c;
    while (NextChild(c)) {
      if (c.name == "PARAM") TableParam(ParamElement());
      // Runs for PARAM too, so that its end tag is consumed before the next sibling is read.
      Skip(c);
    }
  }

  // Three parameters are set aside for Finish, the first value of each winning. DEFAULT_ORDER has
  // to wait because the key it is compared with may come after it. All others go to the table in
  // file order, repeats included.
  void TableParam(StoredParam p) {
    auto once = [&](std::optional<std::string>& slot) {
      if (!slot) slot = std::move(p.value);
    };
    if (p.name == "AUTOINCVALUE") {
      once(autoIncValue_);
    } else if (p.name == "CHANGE_LOG") {
      once(changeLog_);
    } else if (p.name == "DEFAULT_ORDER") {
      once(defaultOrder_);
    } else {
      table_.params.push_back(std::move(p));
    }
  }

  void Rows(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    // The row reader refers to both vectors, so neither may change while it reads. NextChild has
    // already counted ROWDATA as open, which makes it the innermost name in `open_`.
    RowReader rows(table_.columns, attrNames_, end_, options_);
    table_.records = rows.Read(scanner_, open_[depth_ - 1], depth_);
    --depth_;  // the element's end tag is read
  }

  void Finish() {
    int32_t number = 0;
    // The value is kept only when it is an integer and some column has the autoincrement subtype;
    // otherwise it is dropped.
    if (autoIncValue_ && ReadInteger(*autoIncValue_, number)) {
      for (const auto& c : table_.columns) {
        if (c.IsAutoIncSubtype()) {
          table_.autoIncValue = number;
          break;
        }
      }
    }
    if (defaultOrder_) {
      auto order = ParseNumbers<int16_t>(*defaultOrder_);
      auto& params = table_.params;
      for (auto it = params.begin(); it != params.end(); ++it) {
        // Compared as numbers, not as text, so "1 2" and " 1  2" are the same order.
        if ((it->name == "PRIMARY_KEY" || it->name == "UNIQUE_KEY") &&
            ParseNumbers<int16_t>(it->value) == order) {
          table_.uniqueOrderParam = it->name;
          // The key is now held as the default order and the parameter's name, so it leaves the
          // list. The loop must end here, as erasing invalidates the iterator.
          params.erase(it);
          break;
        }
      }
      table_.defaultOrder = std::move(order);
    }
    if (changeLog_) {
      // Three numbers an entry; numbers that do not fill one are not an entry.
      auto numbers = ParseNumbers<int32_t>(*changeLog_);
      // Seven numbers give two entries, from indexes 0 and 3; at 6 the test 9 <= 7 fails and the
      // seventh is left out.
      for (size_t i = 0; i + 3 <= numbers.size(); i += 3) {
        table_.changeLog.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
      }
    }
  }

  Scanner scanner_;
  // Views of the names of the open elements, outermost first; the first `depth_` of them are
  // valid.
  std::array<std::string_view, kMaxOpenElements> open_;
  int depth_ = 0;
  bool haveMetaData_ = false;
  bool haveRows_ = false;
  StoredTable table_;
  std::vector<std::string> attrNames_;
  // The column names as AttrName spells them, kept to find two columns that would be written
  // alike.
  std::unordered_set<std::string> writtenNames_;
  std::optional<std::string> autoIncValue_, changeLog_, defaultOrder_;
  const char* end_;
  const ReadOptions& options_;
};

// The error of a read that stopped at `offset` in the file's bytes.
DatapacketError Stopped(const Stop& stop, std::string_view bytes, size_t offset) {
  text::FilePosition at;
  at.offset = offset;
  // Counts the line breaks before the offset, which must therefore be in the file's own bytes and
  // not in converted text.
  at.line += static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
  return DatapacketError(stop.message, at);
}

}  // namespace

StoredTable ReadXmlDatapacket(std::string_view bytes) {
  // The temporary options live until the call returns, long enough for the reference that Reader
  // keeps.
  return ReadXmlDatapacket(bytes, ReadOptions{});
}

StoredTable ReadXmlDatapacket(std::string_view bytes, const ReadOptions& options) {
  if (IsBinaryPacket(bytes)) {
    throw DatapacketError(text::Message(text::Form("Binary datapackets are not supported.")),
                          text::FilePosition{});
  }
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  bool utf8 = false;
  // A byte order mark settles the character set whatever the declaration says. `begin` moves past
  // it, so offsets taken from `begin` are three short of those in the file.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    begin += 3;
    utf8 = true;
  }
  try {
    std::string_view decl;
    const char* body = SkipProlog(begin, end, &decl);
    // Text that is declared UTF-8 but is not well formed is read byte for byte without conversion,
    // like text with no such declaration.
    if (!utf8 && EqualNoCase(DeclaredEncoding(decl), "UTF-8") && WellFormedUtf8(bytes)) {
      utf8 = true;
    }
    if (!utf8) return Reader(body, end, options).Read();
  } catch (const Stop& stop) {
    // Nothing was converted up to here, so the fault's pointer lies in the file's bytes and the
    // difference is its offset.
    throw Stopped(stop, bytes, static_cast<size_t>(stop.at - bytes.data()));
  }
  const std::string_view source(begin, end - begin);
  // Declared outside the try block: the handler still measures from `cbegin`, so the buffer must
  // outlive the read.
  std::string converted = text::Utf8ToCodePage(source);
  const char* cbegin = converted.data();
  const char* cend = cbegin + converted.size();
  try {
    // The prolog is skipped anew because `body` points into the unconverted text; the declaration
    // has already been used.
    return Reader(SkipProlog(cbegin, cend, nullptr), cend, options).Read();
  } catch (const Stop& stop) {
    // Conversion changes lengths, so the place in the converted text is first mapped to one in the
    // UTF-8 source. The part before `begin` is then added: after a byte order mark, source offset
    // 40 is file offset 43.
    size_t offset = text::Utf8OffsetOfCodePageByte(source, static_cast<size_t>(stop.at - cbegin));
    throw Stopped(stop, bytes, static_cast<size_t>(begin - bytes.data()) + offset);
  }
}

}  // namespace orvenna::datapacket
