// Deflating a large text in blocks on every core.
#include "orvenna/exchange/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "orvenna/text/Parallel.h"

namespace orvenna::exchange {
namespace {

// 32768 bytes, the farthest back a deflate match can reach: a longer dictionary would gain
// nothing.
constexpr size_t kWindow = size_t{1} << MAX_WBITS;
// zlib counts its input in unsigned int.
constexpr size_t kLargestBlock = size_t{1} << 30;

// The pieces seen as one text: a range inside one piece is a view of it, a range across
// pieces is copied into the scratch string.
class Joined {
 public:
  explicit Joined(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
      // Skipping empty pieces keeps starts_ strictly ascending, so that each offset belongs to
      // exactly one piece.
      if (piece.empty()) continue;
      pieces_.push_back(piece);
      starts_.push_back(size_);
      size_ += piece.size();
    }
  }

  size_t Size() const { return size_; }

  // The result may view scratch, which must then outlive it unchanged. With pieces of 5 and 3
  // bytes, Range(3, 7) starts in piece 0, runs past its end and copies 2 bytes from each.
  std::string_view Range(size_t begin, size_t end, std::string& scratch) const {
    // An empty text has no starts_, and the index below would wrap around.
    if (begin == end) return {};
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), begin) -
                                   starts_.begin()) -
               1;
    if (end - starts_[i] <= pieces_[i].size()) {
      return pieces_[i].substr(begin - starts_[i], end - begin);
    }
    scratch.clear();
    scratch.reserve(end - begin);
    for (size_t at = begin; at < end; ++i) {
      size_t offset = at - starts_[i];
      size_t n = std::min(pieces_[i].size() - offset, end - at);
      scratch.append(pieces_[i].substr(offset, n));
      at += n;
    }
    return scratch;
  }

 private:
  std::vector<std::string_view> pieces_;
  std::vector<size_t> starts_;
  size_t size_ = 0;
};

struct Block {
  std::string stream;
  uint32_t crc = 0;
  size_t size = 0;
};

Bytef* Bytes(const char* p) { return reinterpret_cast<Bytef*>(const_cast<char*>(p)); }

void DeflateBlock(const Joined& text, size_t begin, size_t end, bool last, int level, Block& out) {
  std::string inputCopy, dictionaryCopy;
  std::string_view input = text.Range(begin, end, inputCopy);
  std::string_view dictionary = text.Range(begin - std::min(begin, kWindow), begin, dictionaryCopy);

  z_stream z{};
  // Negative window bits give raw deflate data without header or checksum, so that the blocks'
  // streams can simply be joined.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  // Frees zlib's state also when a resize below throws.
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } ended{z};
  // Priming with the text just before the block lets matches reach across the border. A decoder of
  // the joined stream has already produced those bytes and needs no dictionary.
  if (!dictionary.empty()) {
    deflateSetDictionary(&z, Bytes(dictionary.data()), static_cast<uInt>(dictionary.size()));
  }
  z.next_in = Bytes(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  out.stream.resize(deflateBound(&z, input.size()) + 16);
  // A sync flush ends on a byte boundary without marking the stream's end, so the next block can
  // follow; only the last block may finish the stream.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.stream.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.stream.size() - z.total_out);
    int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
    // A sync flush is complete once output space is left over, a finish only at Z_STREAM_END;
    // otherwise the buffer grows and the loop resumes at total_out.
    if (last ? rc == Z_STREAM_END : z.avail_out != 0) break;
    out.stream.resize(out.stream.size() * 2);
  }
  out.stream.resize(z.total_out);
  out.crc = static_cast<uint32_t>(crc32(0, Bytes(input.data()), static_cast<uInt>(input.size())));
  out.size = input.size();
}

}  // namespace

DeflatedBytes DeflateInBlocks(std::initializer_list<std::string_view> pieces, int level,
                              unsigned threads, size_t blockSize) {
  const Joined text(pieces);
  blockSize = std::clamp<size_t>(blockSize, 1, kLargestBlock);
  // Rounds up: 10 bytes in blocks of 4 make 3. An empty text still gets one block, which yields a
  // valid, finished stream.
  const size_t count = std::max<size_t>(1, (text.Size() + blockSize - 1) / blockSize);
  std::vector<Block> blocks(count);

  // Each call writes only its own element of blocks and reads the shared text, so no lock is
  // needed.
  text::ParallelChunks(count, threads, [&](size_t i) {
    size_t begin = i * blockSize;
    DeflateBlock(text, begin, std::min(text.Size(), begin + blockSize), i + 1 == count, level,
                 blocks[i]);
  });

  DeflatedBytes out;
  size_t total = 0;
  for (const Block& block : blocks) total += block.stream.size();
  out.stream.reserve(total);
  // Must run in text order: both the joined stream and crc32_combine, which needs the length of
  // the appended part, depend on it.
  for (Block& block : blocks) {
    out.stream += block.stream;
    out.crc =
        static_cast<uint32_t>(crc32_combine(out.crc, block.crc, static_cast<z_off_t>(block.size)));
    out.size += block.size;
    std::string().swap(block.stream);
  }
  return out;
}

}  // namespace orvenna::exchange
