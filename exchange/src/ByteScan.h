// Word-at-a-time byte search.
#pragma once

#include <cstdint>

namespace orvenna::exchange {

// Word-at-a-time byte search: sets the high bit of every byte of the result whose byte in
// `word` equals `c`. The lowest flagged byte is exact; bytes above a match may be flagged
// wrongly.
inline uint64_t FlagBytesEqual(uint64_t word, unsigned char c) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

}  // namespace orvenna::exchange
