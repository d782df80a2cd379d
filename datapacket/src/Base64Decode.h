// Base64 values decoded, sixteen characters at a time where the processor can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvenna::datapacket::detail {

// The value of each byte in the alphabet; -1 outside it, -2 for "=".
extern const std::array<int8_t, 256> kBase64Values;

// Whether DecodeBase64Runs has the instructions it needs.
extern const bool kHaveSsse3;

// Decodes whole runs of 16 alphabet characters into 12 bytes each (with 4 bytes to spare
// after them) until a run holds anything else; returns the characters decoded.
size_t DecodeBase64Runs(const unsigned char* p, size_t n, unsigned char* o);

// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

// Characters outside the alphabet (line breaks) are passed over; "=" ends the data.
inline void DecodeBase64(std::string_view v, std::string& out) {
  // Blocks are stored as whole words: four bytes to spare.
  out.resize(v.size() / 4 * 3 + 3 + 4);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = p + v.size();
  const auto& t = kBase64Values;
  uint32_t acc = 0;
  int have = 0;
  while (p < end) {
    if (have == 0) {
      if (kHaveSsse3) {
        size_t done = DecodeBase64Runs(p, static_cast<size_t>(end - p), o);
        p += done;
        o += done / 4 * 3;
      }
      while (end - p >= 8) {
        int64_t a = t[p[0]], b = t[p[1]], c = t[p[2]], d = t[p[3]];
        int64_t e = t[p[4]], f = t[p[5]], g = t[p[6]], h = t[p[7]];
        if ((a | b | c | d | e | f | g | h) < 0) break;
        uint64_t x = static_cast<uint64_t>(a << 58 | b << 52 | c << 46 | d << 40 | e << 34 |
                                           f << 28 | g << 22 | h << 16);
        x = __builtin_bswap64(x);
        std::memcpy(o, &x, sizeof x);
        o += 6;
        p += 8;
      }
      while (end - p >= 4) {
        int a = t[p[0]], b = t[p[1]], c = t[p[2]], d = t[p[3]];
        if ((a | b | c | d) < 0) break;
        uint32_t x = static_cast<uint32_t>(a) << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<unsigned char>(x >> 16);
        o[1] = static_cast<unsigned char>(x >> 8);
        o[2] = static_cast<unsigned char>(x);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    int s = t[*p++];
    if (s == -2) break;
    if (s < 0) continue;
    acc = acc << 6 | static_cast<uint32_t>(s);
    if (++have == 4) {
      o[0] = static_cast<unsigned char>(acc >> 16);
      o[1] = static_cast<unsigned char>(acc >> 8);
      o[2] = static_cast<unsigned char>(acc);
      o += 3;
      have = 0;
      acc = 0;
    }
  }
  if (have == 2) {
    *o++ = static_cast<unsigned char>(acc >> 4);
  } else if (have == 3) {
    *o++ = static_cast<unsigned char>(acc >> 10);
    *o++ = static_cast<unsigned char>(acc >> 2);
  }
  out.resize(o - reinterpret_cast<unsigned char*>(out.data()));
}

}  // namespace
}  // namespace orvenna::datapacket::detail
