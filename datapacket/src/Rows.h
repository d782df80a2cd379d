// The rows of ROWDATA: each attribute matched to its column by name, values converted, and a
// large element read in chunks on several threads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base64Decode.h"
#include "Digits.h"
#include "ReadFault.h"
#include "Scanner.h"
#include "Unescape.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::datapacket::detail {
// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

using recordset::ColumnType;
using recordset::Record;
using recordset::RecordBuilder;
using recordset::RecordLayout;
using recordset::StoredRecord;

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

class RowReader {
 public:
  // The columns and their names in ROW, which the reader refers to while it reads.
  RowReader(const std::vector<recordset::StoredColumn>& columns,
            const std::vector<std::string>& attrNames, const char* end, const ReadOptions& options)
      : columns_(columns), attrNames_(attrNames), end_(end), options_(options) {
    const size_t n = columns.size();
    for (const recordset::StoredColumn& c : columns) {
      types_.push_back(c.type);
      widths_.push_back(static_cast<size_t>(c.width));
    }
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
  }

  // The records of the element named `element`, the innermost of `open` open elements, from
  // the scanner's position on, up to and with its end tag.
  std::vector<StoredRecord> Read(Scanner& scanner, std::string_view element, int open) {
    element_ = element;
    open_ = open;
    const RecordLayout layout(columns_);
    const char* first = scanner.position();
    std::vector<const char*> starts = ChunkStarts(first);
    if (!starts.empty()) return ParallelRows(scanner, layout, first, starts);
    RowState state(layout, columns_.size(), InBlocks(first));
    ReadRows(scanner, state, nullptr);
    return std::move(state.records);
  }

 private:
  // What one reader of rows keeps from row to row.
  struct RowState {
    RowState(const RecordLayout& layout, size_t columns, bool inBlocks)
        : builder(layout), stamp(columns, 0), cursor(columns, columns), cursorRow(columns, 0) {
      builder.UseBlocks(inBlocks);
    }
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
          if (c.name != element_) FailAt(kMismatch, scanner.tagStart());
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
      if (open_ + depth >= kMaxOpenElements) FailAt(kMismatch, scanner.tagStart());
      if (depth == 0 && c.name == "ROW") Row(scanner.attrs(), state);
      if (c.kind == TagKind::Start) open[depth++] = c.name;
    }
  }

  // Rows from `from` on that fill more than a few blocks go into blocks; a small table's
  // records take no more than they hold.
  bool InBlocks(const char* from) const { return end_ - from >= kBlocksFrom; }
  static constexpr ptrdiff_t kBlocksFrom = ptrdiff_t{8} << 20;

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
    const size_t perChunk = 64 * std::max<size_t>(columns_.size(), 1);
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

  // Each chunk on a worker, taken in file order: a chunk counts when the one before stopped
  // exactly at its start; from the first that does not, the rest is read here in one go. The
  // first fault in file order is the one raised, a read error or any other.
  std::vector<StoredRecord> ParallelRows(Scanner& main, const RecordLayout& layout,
                                         const char* first,
                                         const std::vector<const char*>& starts) {
    std::vector<StoredRecord> records;
    struct Chunk {
      Chunk(const char* b, const char* l) : begin(b), limit(l) {}
      const char* begin;
      const char* limit;
      const char* stopped = nullptr;
      const char* after = nullptr;  // past the element's end tag, when the chunk read it
      std::optional<Stop> fault;    // raised only when the chunk counts
      std::optional<RowState> state;
    };
    const size_t n = columns_.size();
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
          if (!InBlocks(first))
            ReserveThreadHeap(static_cast<size_t>((c.limit ? c.limit : end_) - c.begin));
          c.state.emplace(layout, n, InBlocks(first));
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
    records.reserve(total);
    for (size_t i = 0; i < used; ++i) {
      auto& read = chunks[i].state->records;
      std::move(read.begin(), read.end(), std::back_inserter(records));
      chunks[i].state.reset();
    }
    const Chunk& last = chunks[used - 1];
    if (last.stopped == nullptr) {
      main.Seek(last.after);
      return records;
    }
    // A chunk that started inside a value or a nested element: the rest read in one go.
    main.Seek(last.stopped);
    RowState rest(layout, n, InBlocks(first));
    ReadRows(main, rest, nullptr);
    std::move(rest.records.begin(), rest.records.end(), std::back_inserter(records));
    return records;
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
    const ColumnType type = types_[col];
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
      const size_t width = widths_[col];
      if (a.escaped) {
        std::string& out = b.BytesToFill(col);
        Unescape(v, out, end_);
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
        Unescape(v, b.BytesToFill(col), end_);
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

  const std::vector<recordset::StoredColumn>& columns_;
  // Of each column, read for every value: apart from the rest of the column.
  std::vector<ColumnType> types_;
  std::vector<size_t> widths_;
  const std::vector<std::string>& attrNames_;
  std::string_view element_;
  int open_ = 0;                                // elements open around the rows, theirs included
  std::vector<std::optional<RowKey>> rowKeys_;  // for the scanner, of the unshared names
  std::unordered_map<std::string_view, size_t> byName_;
  std::vector<size_t> nextSame_;
  std::vector<uint8_t> shared_;  // bytes, not bits: read for every attribute
  const char* end_;
  const ReadOptions& options_;
};

}  // namespace
}  // namespace orvenna::datapacket::detail
