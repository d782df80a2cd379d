// The grammar of the XML datapacket: its sections, columns, parameters and rows.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Base64Decode.h"
#include "Digits.h"
#include "Params.h"
#include "Prolog.h"
#include "ReadFault.h"
#include "Scanner.h"
#include "Unescape.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::datapacket {
namespace {

using namespace detail;
using recordset::ColumnType;
using recordset::Record;
using recordset::RecordBuilder;
using recordset::RecordLayout;
using recordset::StoredColumn;
using recordset::StoredParam;
using recordset::StoredRecord;
using recordset::StoredTable;

constexpr int kMaxOpenElements = 63;

// glibc grows a thread's own heap a page at a time, each step under the process's lock on its
// memory map: with every core building rows on fresh memory, that lock is what they wait
// on. Taking the room a chunk's rows will need in large blocks and giving it back first
// leaves it mapped for them.
void ReserveThreadHeap(size_t bytes) {
#if defined(__GLIBC__)
  constexpr size_t kBlock = size_t{60} << 10;  // below the size that malloc maps on its own
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
#else
  (void)bytes;
#endif
}

// Blank-separated integers.
template <class T>
std::vector<T> ParseNumbers(std::string_view v) {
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
  StoredColumn column;
};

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
    if (!haveMetaData_) Fail(kNoMetaData);
    Finish();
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
      if (depth_ == 0 || t.name != open_[depth_ - 1]) Fail(kMismatch);
      --depth_;
      return false;
    }
    if (depth_ >= kMaxOpenElements) Fail(kMismatch);
    if (t.kind == TagKind::Start) open_[depth_++] = t.name;
    return true;
  }

  void Skip(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    Tag c;
    while (NextChild(c)) Skip(c);
  }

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
    f.element = scanner_.tagStart();
    for (const Attr& a : scanner_.attrs()) FieldAttribute(f, a);
    if (t.kind == TagKind::Start) {
      Tag c;
      while (NextChild(c)) {
        if (c.name == "PARAM") {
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
      if (seen) return;
      seen = true;
      into = a.value;
    };
    auto flag = [&](uint8_t bit) {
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
      StoredParam p;
      p.name = a.name;
      ParamText(a.value, p.value);
      ColumnParam(f, std::move(p));
    }
  }

  void ColumnParam(FieldSpec& f, StoredParam p) {
    int32_t number = 0;
    if (p.name == "SUBTYPE") {
      if (!f.hasSubtype) {
        f.hasSubtype = true;
        f.column.subtype = std::move(p.value);
      }
    } else if (p.name == "WIDTH") {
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
    if (!KnownSubtype(c.subtype)) c.subtype.clear();
    if (c.subtype == "Autoinc") c.attributes |= recordset::kAttrReadOnly;
    c.name = f.hasFieldName ? std::move(f.fieldName) : f.attrName;
    std::string written = detail::AttrName(c.name);
    // Written back, each column needs a name of its own in ROW.
    if (!WritableName(written) || !writtenNames_.insert(std::move(written)).second) {
      FailAt(kMismatch, f.element);
    }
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
        p.roundtrip = true;
      }
    }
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
      Skip(c);
    }
  }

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

  // What one reader of rows keeps from row to row.
  struct RowState {
    explicit RowState(const RecordLayout& layout, size_t columns)
        : builder(layout), stamp(columns, 0), cursor(columns, columns), cursorRow(columns, 0) {}
    RecordBuilder builder;
    std::vector<uint32_t> stamp;
    std::vector<size_t> cursor;  // of each shared name's first column: its next column
    std::vector<uint32_t> cursorRow;
    uint32_t row = 0;
    std::vector<StoredRecord> records;
  };

  // The rows from the scanner's position on, one chunk of the ROWDATA element: the children
  // up to the first one that starts at or after `limit`, if any (left unread; its start
  // returned), or up to the element's end tag (read; null returned).
  const char* ReadRows(Scanner& scanner, RowState& state, const char* limit) const {
    std::array<std::string_view, kMaxOpenElements> open;
    int depth = 0;
    scanner.SetRowKeys(&rowKeys_);
    for (;;) {
      Tag c = scanner.Next();
      if (c.kind == TagKind::Eof) FailAt(kMismatch, scanner.tagStart());
      if (c.kind == TagKind::End) {
        if (depth == 0) {
          if (c.name != open_[depth_ - 1]) FailAt(kMismatch, scanner.tagStart());
          scanner.SetRowKeys(nullptr);
          return nullptr;
        }
        if (c.name != open[depth - 1]) FailAt(kMismatch, scanner.tagStart());
        --depth;
        continue;
      }
      if (depth == 0 && limit && scanner.tagStart() >= limit) {
        scanner.SetRowKeys(nullptr);
        return scanner.tagStart();
      }
      if (depth_ + depth >= kMaxOpenElements) FailAt(kMismatch, scanner.tagStart());
      if (depth == 0 && c.name == "ROW") Row(scanner.attrs(), state);
      if (c.kind == TagKind::Start) open[depth++] = c.name;
    }
  }

  // Where the chunks of rows after the first one may start: a "<ROW" followed by a blank, '/'
  // or '>', found from evenly spread points. Any of them may lie inside a value; the reader
  // of the chunk before tells, since it must stop exactly there.
  std::vector<const char*> ChunkStarts(const char* from) const {
    std::vector<const char*> starts;
    const size_t size = static_cast<size_t>(end_ - from);
    const size_t chunk = std::max<size_t>(options_.chunkBytes, 1);
    const unsigned threads = text::ThreadCount(options_.threads);
    size_t count = std::min<size_t>(size / chunk, threads * size_t{2});
    // Each chunk keeps some 64 bytes a column: for a wide table, fewer chunks, so that their
    // state stays within the rows' size.
    const size_t perChunk = 64 * std::max<size_t>(table_.columns.size(), 1);
    count = std::min(count, std::max(size, size_t{16} << 20) / perChunk);
    if (threads < 2 || count < 2 || size < options_.parallelFrom) return starts;
    const std::string_view text(from, size);
    for (size_t i = 1; i < count; ++i) {
      size_t at = size / count * i;
      if (!starts.empty() && text.data() + at <= starts.back()) continue;
      for (; (at = text.find("<ROW", at)) != std::string_view::npos; at += 4) {
        unsigned char next = at + 4 < size ? static_cast<unsigned char>(text[at + 4]) : 0;
        if (next == '/' || next == '>' || (next >= 1 && next <= 32)) break;
      }
      if (at == std::string_view::npos) break;
      starts.push_back(from + at);
    }
    return starts;
  }

  void Rows(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    const RecordLayout layout = table_.Layout();
    size_t n = table_.columns.size();
    nextSame_.assign(n, n);
    shared_.assign(n, 0);
    for (size_t i = n; i-- > 0;) {
      auto [it, fresh] = byName_.try_emplace(attrNames_[i], i);
      if (!fresh) {
        nextSame_[i] = it->second;
        it->second = i;
        shared_[i] = shared_[nextSame_[i]] = 1;
      }
    }
    rowKeys_.assign(n, std::nullopt);
    for (size_t i = 0; i < n; ++i) {
      if (!shared_[i]) rowKeys_[i] = RowKey::For(attrNames_[i]);
    }
    const char* first = scanner_.position();
    std::vector<const char*> starts = ChunkStarts(first);
    if (starts.empty()) {
      RowState state(layout, n);
      ReadRows(scanner_, state, nullptr);
      table_.records = std::move(state.records);
    } else {
      ParallelRows(layout, first, starts);
    }
    --depth_;  // the element's end tag is read
  }

  // Each chunk on a worker, taken in file order: a chunk counts when the one before stopped
  // exactly at its start; from the first that does not, the rest is read here in one go. The
  // first fault in file order is the one raised, a read error or any other.
  void ParallelRows(const RecordLayout& layout, const char* first,
                    const std::vector<const char*>& starts) {
    struct Chunk {
      Chunk(const char* b, const char* l) : begin(b), limit(l) {}
      const char* begin;
      const char* limit;
      const char* stopped = nullptr;
      const char* after = nullptr;  // past the element's end tag, when the chunk read it
      std::optional<Stop> fault;    // raised only when the chunk counts
      std::optional<RowState> state;
    };
    const size_t n = table_.columns.size();
    std::vector<Chunk> chunks;
    chunks.reserve(starts.size() + 1);
    chunks.emplace_back(first, starts.front());
    for (size_t i = 0; i < starts.size(); ++i) {
      chunks.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : nullptr);
    }
    size_t total = 0;
    size_t used = 0;  // the chunks that count, from the first on
    bool counting = true;
    text::ParallelChunks(
        chunks.size(), options_.threads,
        [&](size_t i) {
          Chunk& c = chunks[i];
          ReserveThreadHeap(static_cast<size_t>((c.limit ? c.limit : end_) - c.begin));
          c.state.emplace(layout, n);
          Scanner scanner(c.begin, end_);
          try {
            c.stopped = ReadRows(scanner, *c.state, c.limit);
            c.after = scanner.position();
          } catch (const Stop& stop) {
            c.fault = stop;
          }
        },
        [&](size_t i) {
          const Chunk& c = chunks[i];
          if (!counting || (i > 0 && chunks[i - 1].stopped != c.begin)) {
            counting = false;
            return;
          }
          if (c.fault) throw *c.fault;
          total += c.state->records.size();
          ++used;
        });
    table_.records.reserve(total);
    for (size_t i = 0; i < used; ++i) {
      auto& records = chunks[i].state->records;
      std::move(records.begin(), records.end(), std::back_inserter(table_.records));
      chunks[i].state.reset();
    }
    const Chunk& last = chunks[used - 1];
    if (last.stopped == nullptr) {
      scanner_.Seek(last.after);
      return;
    }
    // A chunk that started inside a value or a nested element: the rest read in one go.
    scanner_.Seek(last.stopped);
    RowState rest(layout, n);
    ReadRows(scanner_, rest, nullptr);
    std::move(rest.records.begin(), rest.records.end(), std::back_inserter(table_.records));
  }

  // The column an attribute of the current row fills; the column count when none (no such
  // name, or the column already has its value).
  size_t ColumnOf(RowState& st, std::string_view name) const {
    const size_t n = attrNames_.size();
    auto it = byName_.find(name);
    if (it == byName_.end()) return n;
    const size_t col = it->second;
    if (shared_[col]) {
      // A name that several columns share goes to the first of them still without a value.
      if (st.cursorRow[col] != st.row) {
        st.cursorRow[col] = st.row;
        st.cursor[col] = col;
      }
      size_t next = st.cursor[col];
      if (next < n) st.cursor[col] = nextSame_[next];
      return next;
    }
    return st.stamp[col] == st.row ? n : col;
  }

  void Row(const std::vector<Attr>& attrs, RowState& st) const {
    ++st.row;
    uint8_t state = 0;
    bool any = false;
    bool haveState = false;
    const size_t n = attrNames_.size();
    for (const Attr& a : attrs) {
      size_t col = a.column;  // known when the scanner matched the name
      if (col == kNoColumn) {
        if (a.name.size() == 8 && a.name == "RowState") {
          int32_t s;
          if (!haveState && ReadInteger(a.value, s)) state = static_cast<uint8_t>(s);
          haveState = true;
          continue;
        }
        col = ColumnOf(st, a.name);
        if (col >= n) continue;
      } else if (st.stamp[col] == st.row) {
        continue;
      }
      st.stamp[col] = st.row;
      if (Value(st.builder, col, a)) any = true;
    }
    st.records.push_back(StoredRecord{state, any ? st.builder.Build() : Record()});
  }

  // The value's bytes are borrowed from the text until the row is built.
  [[gnu::always_inline]] bool Value(RecordBuilder& b, size_t col, const Attr& a) const {
    const std::string_view v = a.value;
    // Tests in the order of how common the types are, rather than a switch: a row's types
    // repeat, which the processor predicts better for plain branches than for one jump table.
    const ColumnType type = table_.columns[col].type;
    if (type == ColumnType::Int32 || type == ColumnType::Int16) {
      int32_t x;
      if (!ReadInteger(v, x, end_)) return false;
      b.SetInt(col, x);
      return true;
    }
    if (type == ColumnType::Float64) {
      double x;
      if (!ReadFloat(v, x, end_)) return false;
      b.SetFloat(col, x);
      return true;
    }
    if (type == ColumnType::String) {
      const auto width = static_cast<size_t>(table_.columns[col].width);
      if (a.escaped) {
        std::string& out = b.BytesToFill(col);
        Unescape(v, out);
        if (out.size() > width) out.resize(width);
      } else {
        b.SetBorrowedBytes(col, v.substr(0, width));
      }
      return true;
    }
    if (type == ColumnType::Memo) {
      if (v.empty()) {
        b.SetBorrowedBytes(col, std::string_view("", 1));
      } else if (a.escaped) {
        Unescape(v, b.BytesToFill(col));
      } else {
        b.SetBorrowedBytes(col, v);
      }
      return true;
    }
    if (type == ColumnType::Blob) {
      DecodeBase64(v, b.BytesToFill(col));
      return true;
    }
    if (v.empty()) return false;  // Boolean
    b.SetBool(col, v[0] == 'T' || v[0] == 't');
    return true;
  }

  void Finish() {
    int32_t number = 0;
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
        if ((it->name == "PRIMARY_KEY" || it->name == "UNIQUE_KEY") &&
            ParseNumbers<int16_t>(it->value) == order) {
          table_.uniqueOrderParam = it->name;
          params.erase(it);
          break;
        }
      }
      table_.defaultOrder = std::move(order);
    }
    if (changeLog_) {
      // Three numbers an entry; numbers that do not fill one are not an entry.
      auto numbers = ParseNumbers<int32_t>(*changeLog_);
      for (size_t i = 0; i + 3 <= numbers.size(); i += 3) {
        table_.changeLog.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
      }
    }
  }

  Scanner scanner_;
  std::array<std::string_view, kMaxOpenElements> open_;
  int depth_ = 0;
  bool haveMetaData_ = false;
  bool haveRows_ = false;
  StoredTable table_;
  std::vector<std::string> attrNames_;
  std::vector<std::optional<RowKey>> rowKeys_;  // for the scanner, of the unshared names
  std::unordered_set<std::string> writtenNames_;
  std::optional<std::string> autoIncValue_, changeLog_, defaultOrder_;
  std::unordered_map<std::string_view, size_t> byName_;
  std::vector<size_t> nextSame_;
  std::vector<uint8_t> shared_;  // bytes, not bits: read for every attribute
  const char* end_;
  const ReadOptions& options_;
};

// The error of a read that stopped at `offset` in the file's bytes.
DatapacketError Stopped(const Stop& stop, std::string_view bytes, size_t offset) {
  text::FilePosition at;
  at.offset = offset;
  at.line += static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
  return DatapacketError(stop.message, at);
}

}  // namespace

StoredTable ReadXmlDatapacket(std::string_view bytes) {
  return ReadXmlDatapacket(bytes, ReadOptions{});
}

StoredTable ReadXmlDatapacket(std::string_view bytes, const ReadOptions& options) {
  if (IsBinaryPacket(bytes)) {
    throw DatapacketError("Binary datapackets are not supported.", text::FilePosition{});
  }
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  bool utf8 = false;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    begin += 3;
    utf8 = true;
  }
  try {
    std::string_view decl;
    const char* body = SkipProlog(begin, end, &decl);
    if (!utf8 && EqualNoCase(DeclaredEncoding(decl), "UTF-8") && WellFormedUtf8(bytes)) {
      utf8 = true;
    }
    if (!utf8) return Reader(body, end, options).Read();
  } catch (const Stop& stop) {
    throw Stopped(stop, bytes, static_cast<size_t>(stop.at - bytes.data()));
  }
  const std::string_view source(begin, end - begin);
  std::string converted = text::Utf8ToCodePage(source);
  const char* cbegin = converted.data();
  const char* cend = cbegin + converted.size();
  try {
    return Reader(SkipProlog(cbegin, cend, nullptr), cend, options).Read();
  } catch (const Stop& stop) {
    size_t offset = text::Utf8OffsetOfCodePageByte(source, static_cast<size_t>(stop.at - cbegin));
    throw Stopped(stop, bytes, static_cast<size_t>(begin - bytes.data()) + offset);
  }
}

}  // namespace orvenna::datapacket
