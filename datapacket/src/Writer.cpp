// The datapacket writer.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "FloatText.h"
#include "Params.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/HugePages.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::datapacket {
namespace {

using detail::FormatFloatTo;
using detail::kPow10;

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
  static constexpr size_t kLongest = 6;  // "&#013;"
  std::array<bool, 256> plain{};
  std::array<std::array<char, kLongest>, 256> replacement{};
  std::array<uint8_t, 256> length{};
  std::array<uint8_t, 256> written{};  // bytes in the text: 1 when plain
  bool utf8 = false;

  explicit ByteTable(PacketForm form) {
    for (int b = 0; b < 256; ++b) {
      plain[b] = true;
      if (b >= 0x80 && form == PacketForm::Utf8) {
        std::string utf8;
        text::AppendUtf8(utf8, text::CodePageToUnicode(static_cast<unsigned char>(b)));
        set(static_cast<unsigned char>(b), utf8);
      }
    }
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
    for (int b = 0; b < 256; ++b) written[b] = plain[b] ? 1 : length[b];
    utf8 = form == PacketForm::Utf8;
  }

  size_t EscapedSize(std::string_view s) const {
    if (!utf8) return SingleByteEscapedSize(s);
    size_t n = 0;
    for (unsigned char c : s) n += written[c];
    return n;
  }

 private:
  // Every byte escaped in the single-byte form is ASCII and becomes a fixed number of bytes, so
  // sixteen bytes at a time add what they grow by from comparisons alone.
  size_t SingleByteEscapedSize(std::string_view s) const {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    size_t n = s.size();
    size_t zeros = 0;
    auto add = [&](const Bytes& v, const Bytes& lanes) {
      // Each lane holds 0 or its growth: 3 for "&lt;" and "&gt;", 4 for "&amp;", 5 for the rest.
      const Bytes grows = ((Bytes)(v == '<') | (Bytes)(v == '>')) & 3;
      const Bytes amp = (Bytes)(v == '&') & 4;
      const Bytes others = ((Bytes)(v == '\'') | (Bytes)(v == '"') | (Bytes)(v == '\r') |
                            (Bytes)(v == '\n') | (Bytes)(v == '\t') | (Bytes)(v == '\\')) &
                           5;
      const Bytes all = (grows | amp | others) & lanes;
      const Bytes zero = (Bytes)(v == 0) & lanes & 1;  // written as nothing
      uint64_t g[2], z[2];
      std::memcpy(g, &all, sizeof g);
      std::memcpy(z, &zero, sizeof z);
      n += LaneSum(g[0]) + LaneSum(g[1]);
      zeros += LaneSum(z[0]) + LaneSum(z[1]);
    };
    const char* p = s.data();
    size_t left = s.size();
    if (left < 16) {
      for (unsigned char c : s) n += written[c] - 1;
      return n;
    }
    for (; left >= 16; p += 16, left -= 16) {
      Bytes v;
      std::memcpy(&v, p, 16);
      add(v, ~Bytes{});
    }
    if (left > 0) {
      // The last sixteen bytes, those already counted masked out.
      static constexpr unsigned char kLanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      Bytes v, lanes;
      std::memcpy(&v, p + left - 16, 16);
      std::memcpy(&lanes, kLanes + left, 16);
      add(v, lanes);
    }
    return n - zeros;
  }
  // The sum of the eight bytes of x, each small enough that it stays below 256.
  static uint64_t LaneSum(uint64_t x) { return (x * 0x0101010101010101ull) >> 56; }

  void set(unsigned char b, std::string_view s) {
    plain[b] = false;
    std::memcpy(replacement[b].data(), s.data(), s.size());
    length[b] = static_cast<uint8_t>(s.size());
  }
};

const ByteTable& TableFor(PacketForm form) {
  static const ByteTable single(PacketForm::SingleByte);
  static const ByteTable utf8(PacketForm::Utf8);
  return form == PacketForm::Utf8 ? utf8 : single;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

// Raised when a text outgrows the size it was given from an estimate.
struct TextOverflow {};

// The growing text. Each piece first asks for room for its longest form and is written
// through a plain pointer into a small staging buffer, which moves in large runs to the text
// or to a sink.
class Out {
 public:
  Out() : stage_(kStage) {}
  // The text goes to sink as it is made instead of growing here.
  void SetSink(const TextSink* sink) { sink_ = sink; }
  // A piece made elsewhere, given to the sink as the next bytes.
  void Give(std::string_view piece) const { (*sink_)(piece); }
  // Makes the text grow in `text`, whose room is kept from a write before.
  void GrowIn(std::string&& text) {
    text_ = std::move(text);
    text_.clear();
  }
  char* Room(size_t n) {
    if (used_ + n > stage_.size()) [[unlikely]]
      MakeRoom(n);
    return stage_.data() + used_;
  }
  void Done(char* end) { used_ = static_cast<size_t>(end - stage_.data()); }
  void operator+=(std::string_view s) {
    char* o = Room(s.size());
    std::memcpy(o, s.data(), s.size());
    Done(o + s.size());
  }
  void operator+=(char c) {
    char* o = Room(1);
    *o = c;
    Done(o + 1);
  }
  std::string Take() {
    Flush();
    return std::move(text_);
  }
  void Flush() {
    if (sink_) {
      if (used_ > 0) (*sink_)(std::string_view(stage_.data(), used_));
      used_ = 0;
      return;
    }
    text_.append(stage_.data(), used_);
    used_ = 0;
  }

  static constexpr size_t kStage = 64 * 1024;

 private:
  [[gnu::noinline]] void MakeRoom(size_t n) {
    Flush();
    if (n > stage_.size()) stage_.resize(n);
  }
  const TextSink* sink_ = nullptr;
  std::string text_;
  std::vector<char> stage_;
  size_t used_ = 0;
};

class Writer {
 public:
  Writer(const StoredTable& table, PacketForm form, bool asMerged,
         std::optional<std::string_view> numbered = std::nullopt)
      : table_(table),
        form_(form),
        bytes_(TableFor(form)),
        withChangeLog_(!asMerged && !table.changeLog.empty()),
        numbered_(numbered),
        layout_(table.columns) {
    prefixes_.reserve(table_.columns.size());
    for (const auto& column : table_.columns) AddPrefix(column);
  }

  // Estimated, the text is sized from a sample of its rows and raises TextOverflow when that
  // was short; otherwise from every row, which costs a walk of the table. The text is reserved
  // once and never moves: a copy would hold it twice.
  std::string Write(const std::vector<int>* order, bool estimated) {
    if (numbered_) numberSize_ = IntegerSize(RowCount(order));
    std::string text;
    text.reserve(estimated ? Estimate(order) : Bound(order));
    // Touched page by page as it grows: large pages spare most of the faults.
    text::AskForHugePages(text.data(), text.capacity());
    const TextSink sink = [&](std::string_view piece) {
      if (estimated && text.size() + piece.size() > text.capacity()) throw TextOverflow{};
      text.append(piece);
    };
    out_.SetSink(&sink);
    WriteAll(order);
    return text;
  }

  void Stream(const std::vector<int>* order, const TextSink& sink) {
    if (numbered_) numberSize_ = IntegerSize(RowCount(order));
    out_.SetSink(&sink);
    WriteAll(order);
  }

 private:
  void WriteAll(const std::vector<int>* order) {
    out_ += form_ == PacketForm::Utf8 ? kUtf8Declaration : kDeclaration;
    out_ += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const auto& column : table_.columns) WriteField(column);
    out_ += "</FIELDS>";
    WriteParams(order);
    out_ += "</METADATA><ROWDATA>";
    WriteRows(order);
    out_ += "</ROWDATA></DATAPACKET>";
    out_.Flush();
  }

  // Values longer than this are written in slices of it, so that the staging buffer stays
  // small whatever a value holds.
  static constexpr size_t kSlice = 8 * 1024;
  static constexpr size_t kBlobSlice = 12 * 1024;  // a multiple of 3: no padding inside
  static_assert(kSlice * ByteTable::kLongest <= Out::kStage && kBlobSlice % 3 == 0);
  static constexpr size_t kLongestInteger = 20;
  static constexpr size_t kLongestFloat = 24;  // "-1.7976931348623157e+308"

  static size_t IntegerSize(int64_t v) {
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // From the bit length (log10 2 is about 1233 / 4096), less one below that power of ten.
    int t = (64 - std::countl_zero(u | 1)) * 1233 >> 12;
    size_t digits = static_cast<size_t>(t) + 1 - (u < kPow10[t]);
    return std::max<size_t>(digits, 1) + (v < 0);
  }

  static size_t ParamsBound(const std::vector<StoredParam>& params) {
    size_t n = 0;
    for (const auto& p : params) {
      n += 64 + ByteTable::kLongest * (p.name.size() + p.value.size() + p.typeName.size());
    }
    return n;
  }

  size_t Bound(const std::vector<int>* order) const {
    size_t n = HeaderBound();
    ForEachRow(order, [&](const Record& r, uint8_t state) { n += RowBound(r, state); });
    return n;
  }

  // Large rows and every sixteenth row are measured; the others are taken to be as large for
  // their allocation as the measured ones of their kind, with an eighth to spare.
  size_t Estimate(const std::vector<int>* order) const {
    constexpr size_t kLargeRow = 4096;
    constexpr size_t kEvery = 16;
    constexpr size_t kRowWeight = 64;  // what a row costs beside its values
    size_t measured = HeaderBound(), sampledSize = 0, sampledWeight = 0, otherWeight = 0;
    size_t i = 0;
    ForEachRow(order, [&](const Record& r, uint8_t state) {
      const size_t allocated = r.AllocatedSize();
      const bool large = allocated > kLargeRow;
      if (large || i++ % kEvery == 0) {
        const size_t size = RowBound(r, state);
        measured += size;
        if (!large) {
          sampledSize += size;
          sampledWeight += allocated + kRowWeight;
        }
      } else {
        otherWeight += allocated + kRowWeight;
      }
    });
    const auto guess =
        static_cast<size_t>(sampledWeight == 0 ? 0
                                               : static_cast<unsigned __int128>(otherWeight) *
                                                     sampledSize / sampledWeight);
    return measured + guess + guess / 8 + Out::kStage;
  }

  // Above the size of everything before ROWDATA's rows and after them.
  size_t HeaderBound() const {
    size_t n = 256 + ParamsBound(table_.params);
    for (const auto& c : table_.columns) {
      n += 256 + ByteTable::kLongest * (2 * c.name.size() + c.subtype.size()) +
           ParamsBound(c.params);
    }
    if (table_.defaultOrder) {
      n += 2 * (16 + table_.uniqueOrderParam.size() +
                (kLongestInteger + 1) * table_.defaultOrder->size());
    }
    if (withChangeLog_) n += 16 + 3 * (kLongestInteger + 1) * table_.changeLog.size();
    return n;
  }

  // The size of a row's text, exact but for floats, which count their longest form.
  size_t RowBound(const Record& r, uint8_t state) const {
    size_t n = 6;  // <ROW/>
    if (state != 0) n += 16;
    bool numberSeen = !numbered_;
    if (numbered_) n += numbered_->size() + 4 + numberSize_;
    r.ForEachValue(layout_, [&](size_t col) {
      const Prefix& prefix = prefixes_[col];
      if (prefix.numbered && !numberSeen) {
        numberSeen = true;
        return;
      }
      n += prefix.length + 1;
      switch (layout_.TypeOf(col)) {
        case ColumnType::Int16:
        case ColumnType::Int32:
          n += IntegerSize(r.Int(layout_, col));
          break;
        case ColumnType::Float64:
          n += kLongestFloat;
          break;
        case ColumnType::Boolean:
          n += 5;
          break;
        case ColumnType::String:
        case ColumnType::Memo:
          n += bytes_.EscapedSize(r.Bytes(layout_, col));
          break;
        case ColumnType::Blob:
          n += (r.Bytes(layout_, col).size() + 2) / 3 * 4;
          break;
      }
    });
    return n;
  }

  char* EscapedTo(char* o, std::string_view s) const {
    for (unsigned char c : s) {
      if (bytes_.plain[c]) {
        *o++ = static_cast<char>(c);
      } else {
        std::memcpy(o, bytes_.replacement[c].data(), ByteTable::kLongest);
        o += bytes_.length[c];
      }
    }
    return o;
  }

  void Escaped(std::string_view s) {
    for (size_t at = 0; at < s.size(); at += kSlice) {
      std::string_view slice = s.substr(at, kSlice);
      char* o = out_.Room(slice.size() * ByteTable::kLongest);
      out_.Done(EscapedTo(o, slice));
    }
  }

  void Base64(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kBlobSlice) {
      std::string_view slice = bytes.substr(at, kBlobSlice);
      char* o = out_.Room((slice.size() + 2) / 3 * 4);
      out_.Done(Base64To(o, slice));
    }
  }

  void Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    Escaped(name);
    out_ += "=\"";
    Escaped(value);
    out_ += '"';
  }

  // Column names are not escaped: the reader takes them as written, in FIELD as in ROW.
  void NameAttribute(std::string_view attribute, std::string_view name) {
    out_ += ' ';
    out_ += attribute;
    out_ += "=\"";
    if (form_ == PacketForm::Utf8) {
      out_ += text::CodePageToUtf8(name);
    } else {
      out_ += name;
    }
    out_ += '"';
  }

  void Integer(int64_t v) {
    char* o = out_.Room(24);
    out_.Done(std::to_chars(o, o + 24, v).ptr);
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
    std::string attrName = detail::AttrName(c.name);
    out_ += "<FIELD";
    if (attrName != c.name) NameAttribute("fieldname", c.name);
    NameAttribute("attrname", attrName);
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
  }

  void AddPrefix(const StoredColumn& c) {
    std::string attrName = detail::AttrName(c.name);
    Prefix prefix;
    prefix.text = " ";
    prefix.text += form_ == PacketForm::Utf8 ? text::CodePageToUtf8(attrName) : attrName;
    prefix.text += "=\"";
    prefix.length = prefix.text.size();
    prefix.text.resize(std::max(prefix.length, Prefix::kShort));
    prefix.numbered = numbered_ && attrName == *numbered_;
    prefixes_.push_back(std::move(prefix));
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

  int64_t RowCount(const std::vector<int>* order) const {
    const auto& records = table_.records;
    if (withChangeLog_) return static_cast<int64_t>(records.size());
    if (order) return static_cast<int64_t>(order->size());
    return std::count_if(records.begin(), records.end(), [](const auto& r) { return r.Live(); });
  }

  void WriteParams(const std::vector<int>* order) {
    out_ += "<PARAMS";
    if (table_.defaultOrder) {
      Numbers("DEFAULT_ORDER", *table_.defaultOrder);
      if (!table_.uniqueOrderParam.empty()) Numbers(table_.uniqueOrderParam, *table_.defaultOrder);
    }
    if (withChangeLog_) {
      std::vector<int64_t> numbers;
      numbers.reserve(table_.changeLog.size() * 3);
      for (const auto& e : table_.changeLog) {
        numbers.push_back(e.record);
        numbers.push_back(e.previous);
        numbers.push_back(e.kind);
      }
      Numbers("CHANGE_LOG", numbers);
    }
    // Numbered rows: the counter becomes the number of rows, in its place or added last.
    std::optional<int64_t> counter = table_.autoIncValue;
    if (numbered_ && counter) counter = RowCount(order);
    if (counter) IntegerAttribute("AUTOINCVALUE", *counter);
    bool children = ListedParams(table_.params);
    if (numbered_ && !table_.autoIncValue) IntegerAttribute("AUTOINCVALUE", RowCount(order));
    if (children) {
      out_ += '>';
      ParamChildren(table_.params);
      out_ += "</PARAMS>";
    } else {
      out_ += "/>";
    }
  }

  void ForEachRow(const std::vector<int>* order, const auto& row) const {
    const auto& records = table_.records;
    if (withChangeLog_) {
      for (const auto& r : records) row(r.values, r.state);
    } else if (order) {
      for (int n : *order) row(records.at(static_cast<size_t>(n) - 1).values, 0);
    } else {
      for (const auto& r : records) {
        if (r.Live()) row(r.values, 0);
      }
    }
  }

  // The rows of a large table in chunks on several threads, each chunk's text made apart and
  // given to the sink in order by whichever thread finds the chunks before it given, one
  // thread at a time, while the others go on making chunks. A chunk's buffer, once given, is
  // taken again by a later one, so that only the chunks in the making and those waiting for
  // an earlier one are held.
  void WriteRows(const std::vector<int>* order) {
    std::vector<std::pair<const Record*, uint8_t>> rows;
    ForEachRow(order, [&](const Record& r, uint8_t state) { rows.emplace_back(&r, state); });
    const size_t chunks = (rows.size() + kChunkRows - 1) / kChunkRows;
    // Threads pay only for a large text; each takes memory of its own.
    if (chunks < 2 || Estimate(order) < kThreadsFrom) {
      for (const auto& [r, state] : rows) WriteRow(*r, state);
      return;
    }
    out_.Flush();
    std::vector<std::string> made(chunks);
    std::vector<char> ready(chunks, 0);
    std::mutex lock;
    std::condition_variable moved;
    std::vector<std::string> spare;
    size_t next = 0;  // the first chunk not given yet
    bool giving = false;
    bool failed = false;  // no chunk is given after a failure, and no helper waits
    // Helpers keep at most this many chunks ahead of the first not given; the calling thread
    // never waits, so that it cannot hold up the one it waits for.
    const size_t ahead = 2 * size_t{text::ThreadCount()};
    const std::thread::id caller = std::this_thread::get_id();
    text::ParallelChunks(chunks, 0, [&](size_t i) {
      std::unique_lock hold(lock, std::defer_lock);
      bool mine = false;  // this thread gives the chunks
      try {
        Writer chunk(*this);
        chunk.out_.SetSink(nullptr);
        hold.lock();
        if (std::this_thread::get_id() != caller) {
          moved.wait(hold, [&] { return failed || i < next + ahead; });
        }
        if (failed) return;
        if (!spare.empty()) {
          chunk.out_.GrowIn(std::move(spare.back()));
          spare.pop_back();
        }
        hold.unlock();
        const size_t first = i * kChunkRows;
        chunk.nextNumber_ = nextNumber_ + static_cast<int64_t>(first);
        for (size_t k = first; k < std::min(rows.size(), first + kChunkRows); ++k) {
          chunk.WriteRow(*rows[k].first, rows[k].second);
        }
        std::string text = chunk.out_.Take();
        hold.lock();
        made[i] = std::move(text);
        ready[i] = 1;
        if (giving || failed) return;
        giving = mine = true;
        while (next < chunks && ready[next]) {
          std::string given = std::move(made[next]);
          hold.unlock();
          out_.Give(given);
          hold.lock();
          spare.push_back(std::move(given));
          ++next;
          moved.notify_all();
        }
        giving = false;
      } catch (...) {
        if (!hold.owns_lock()) hold.lock();
        failed = true;
        if (mine) giving = false;
        moved.notify_all();
        throw;
      }
    });
    nextNumber_ += static_cast<int64_t>(rows.size());
  }
  static constexpr size_t kChunkRows = 16384;
  static constexpr size_t kThreadsFrom = size_t{32} << 20;

  void LongValue(std::string_view prefix, ColumnType type, std::string_view bytes) {
    out_ += prefix;
    if (type == ColumnType::Blob) {
      Base64(bytes);
    } else {
      Escaped(bytes);
    }
    out_ += '"';
  }

  void WriteRow(const Record& r, uint8_t state) {
    out_ += "<ROW";
    if (state != 0) IntegerAttribute("RowState", state);
    bool numberWritten = !numbered_;
    r.ForEachValue(layout_, [&](size_t col) {
      const Prefix& prefix = prefixes_[col];
      if (prefix.numbered && !numberWritten) {
        IntegerAttribute(*numbered_, nextNumber_);
        numberWritten = true;
        return;
      }
      ColumnType type = layout_.TypeOf(col);
      std::string_view bytes;
      size_t longest = 32;
      if (type == ColumnType::String || type == ColumnType::Memo) {
        bytes = r.Bytes(layout_, col);
        longest = bytes.size() * ByteTable::kLongest;
      } else if (type == ColumnType::Blob) {
        bytes = r.Bytes(layout_, col);
        longest = (bytes.size() + 2) / 3 * 4;
      }
      if (bytes.size() > kSlice) [[unlikely]] {
        LongValue(std::string_view(prefix.text.data(), prefix.length), type, bytes);
        return;
      }
      char* o = out_.Room(prefix.text.size() + longest + 2);
      if (prefix.length <= Prefix::kShort) {
        std::memcpy(o, prefix.text.data(), Prefix::kShort);
      } else {
        std::memcpy(o, prefix.text.data(), prefix.length);
      }
      o += prefix.length;
      switch (type) {
        case ColumnType::Int16:
        case ColumnType::Int32:
          o = std::to_chars(o, o + 12, r.Int(layout_, col)).ptr;
          break;
        case ColumnType::Float64:
          o = FormatFloatTo(o, r.Float(layout_, col));
          break;
        case ColumnType::Boolean:
          if (r.Bool(layout_, col)) {
            std::memcpy(o, "TRUE", 4);
            o += 4;
          } else {
            std::memcpy(o, "FALSE", 5);
            o += 5;
          }
          break;
        case ColumnType::String:
        case ColumnType::Memo:
          o = EscapedTo(o, bytes);
          break;
        case ColumnType::Blob:
          o = Base64To(o, bytes);
          break;
      }
      *o++ = '"';
      out_.Done(o);
    });
    if (!numberWritten) IntegerAttribute(*numbered_, nextNumber_);
    if (numbered_) ++nextNumber_;
    out_ += "/>";
  }

  // Inline in the row loop, which writes almost every blob; sliced long blobs call it too.
  [[gnu::always_inline]] static char* Base64To(char* o, std::string_view bytes) {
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
      o += 4;
    } else if (n - i == 2) {
      uint32_t v = p[i] << 16 | p[i + 1] << 8;
      o[0] = kBase64[v >> 18];
      o[1] = kBase64[(v >> 12) & 63];
      o[2] = kBase64[(v >> 6) & 63];
      o[3] = '=';
      o += 4;
    }
    return o;
  }

  const StoredTable& table_;
  PacketForm form_;
  const ByteTable& bytes_;
  // False for a table without pending changes, and for the text of a merged table.
  bool withChangeLog_;
  // The attribute that takes each row's number, when the rows are numbered.
  std::optional<std::string_view> numbered_;
  int64_t nextNumber_ = 0;
  size_t numberSize_ = 0;
  RecordLayout layout_;
  // ` name="` of each column, copied in one fixed-size move when short.
  struct Prefix {
    static constexpr size_t kShort = 32;
    std::string text;  // at least kShort bytes
    size_t length = 0;
    bool numbered = false;  // the row number goes in place of the value
  };
  std::vector<Prefix> prefixes_;
  Out out_;
};

// Sized from an estimate first; when that falls short, the text so far is dropped before the
// table is walked for a bound, so that no more than one text is ever held.
std::string WriteText(const StoredTable& table, PacketForm form, bool asMerged,
                      std::optional<std::string_view> numbered, const std::vector<int>* order) {
  try {
    return Writer(table, form, asMerged, numbered).Write(order, true);
  } catch (const TextOverflow&) {
  }
  return Writer(table, form, asMerged, numbered).Write(order, false);
}

}  // namespace

std::string WriteXmlDatapacket(const StoredTable& table, PacketForm form,
                               const std::vector<int>* order) {
  return WriteText(table, form, false, std::nullopt, order);
}

std::string WriteMergedXmlDatapacket(const StoredTable& table, PacketForm form,
                                     const std::vector<int>& order) {
  return WriteText(table, form, true, std::nullopt, &order);
}

std::string WriteNumberedXmlDatapacket(const StoredTable& table, std::string_view attribute,
                                       const std::vector<int>* order) {
  return WriteText(table, PacketForm::SingleByte, false, attribute, order);
}

void WriteXmlDatapacketTo(const StoredTable& table, const PacketWrite& write,
                          const TextSink& sink) {
  const PacketForm form = write.numbered ? PacketForm::SingleByte : write.form;
  Writer(table, form, write.merged, write.numbered).Stream(write.order, sink);
}

std::string FormatFloat(double value) {
  char buf[32];
  return std::string(buf, FormatFloatTo(buf, value));
}

}  // namespace orvenna::datapacket
