// Deflating a large text on every core as one valid stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvenna::exchange {

// A raw deflate stream (no zlib or gzip wrapper) with what a zip entry records beside it.
struct DeflatedBytes {
  std::string stream;
  uint32_t crc = 0;   // CRC-32 of the input
  uint64_t size = 0;  // bytes of input
};

// The bytes of a block that each worker deflates: large enough that the joins cost nothing
// measurable, small enough that a few megabytes keep every core busy.
constexpr size_t kDeflateBlock = size_t{1} << 19;

// Deflates the concatenation of pieces at the given level as one valid stream, in
// independent blocks on up to `threads` workers (0: one per core). Each block is primed with
// the 32 KiB before it as its dictionary and ends byte-aligned with an empty stored block,
// the last one with the final block; the CRCs of the blocks are combined. A text of one block
// gives the bytes a single deflate gives.
DeflatedBytes DeflateInBlocks(std::initializer_list<std::string_view> pieces, int level,
                              unsigned threads = 0, size_t blockSize = kDeflateBlock);

}  // namespace orvenna::exchange
