// The line rules of the export files: CR LF breaks, a final one, nothing after a NUL.
#include "orvenna/exchange/ExportFile.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "ByteScan.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// The first CR, LF or NUL in [p, end), eight bytes at a time.
const char* FindBreakOrNul(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    uint64_t hits = FlagBytesEqual(w, '\0') | FlagBytesEqual(w, '\r') | FlagBytesEqual(w, '\n');
    if (hits != 0) return p + (std::countr_zero(hits) >> 3);
    p += 8;
  }
  while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

// Applies the line rules to a text given in pieces and hands the bytes on in large chunks.
template <class Sink>
class CrLfLines {
 public:
  explicit CrLfLines(Sink& sink) : sink_(sink) { buffer_.reserve(kChunk + 2); }

  void Append(std::string_view piece) {
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end && !stopped_) {
      if (pendingCr_) {
        pendingCr_ = false;
        if (*p == '\n') ++p;  // the LF of a CR LF split between pieces
        continue;
      }
      const char* hit = FindBreakOrNul(p, end);
      if (hit != p) {
        Put(std::string_view(p, static_cast<size_t>(hit - p)));
        endedWithBreak_ = false;
      }
      p = hit;
      if (p == end) break;
      if (*p == '\0') {
        stopped_ = true;
        break;
      }
      Put("\r\n");
      endedWithBreak_ = true;
      if (*p == '\r') {
        if (p + 1 < end) {
          if (p[1] == '\n') ++p;
        } else {
          pendingCr_ = true;
        }
      }
      ++p;
    }
  }

  void Finish() {
    if (!endedWithBreak_) Put("\r\n");
    Flush();
  }

 private:
  static constexpr size_t kChunk = 1 << 18;

  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kChunk) {
      Flush();
      if (bytes.size() > kChunk) {
        sink_(bytes);
        return;
      }
    }
    buffer_.append(bytes);
  }
  void Flush() {
    if (!buffer_.empty()) sink_(std::string_view(buffer_));
    buffer_.clear();
  }

  Sink& sink_;
  std::string buffer_;
  bool endedWithBreak_ = true;  // an empty text gets no line at all
  bool pendingCr_ = false;
  bool stopped_ = false;
};

}  // namespace

std::string ToCrLfLines(std::initializer_list<std::string_view> pieces) {
  std::string out;
  size_t size = 2;
  for (std::string_view piece : pieces) size += piece.size();
  out.reserve(size);
  auto sink = [&](std::string_view bytes) { out.append(bytes); };
  CrLfLines lines(sink);
  for (std::string_view piece : pieces) lines.Append(piece);
  lines.Finish();
  return out;
}

namespace {

struct FileSink {
  text::ByteSink& file;
  void operator()(std::string_view bytes) const { file.Write(bytes); }
};

}  // namespace

struct CrLfFileLines::Lines {
  explicit Lines(text::ByteSink& file) : sink{file}, lines(sink) {}
  FileSink sink;
  CrLfLines<FileSink> lines;
};

CrLfFileLines::CrLfFileLines(text::ByteSink& file) : lines_(std::make_unique<Lines>(file)) {}
CrLfFileLines::~CrLfFileLines() = default;
void CrLfFileLines::Write(std::string_view piece) { lines_->lines.Append(piece); }
void CrLfFileLines::Finish() { lines_->lines.Finish(); }

void WriteCrLfLines(text::ByteSink& file, std::initializer_list<std::string_view> pieces) {
  CrLfFileLines lines(file);
  for (std::string_view piece : pieces) lines.Write(piece);
  lines.Finish();
}

void WriteExportFile(const std::string& path, std::initializer_list<std::string_view> pieces) {
  text::StagedFile file(path);
  WriteCrLfLines(file, pieces);
  file.Commit();
}

}  // namespace orvenna::exchange
