// Numbers in values: integers and floats, digits eight at a time where the words allow.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ReadFault.h"

namespace orvenna::datapacket::detail {
// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

// The value of eight digits in a little-endian word, the first one most significant.
inline uint64_t EightDigitsValue(uint64_t w) {
  w -= 0x3030303030303030;
  w = w * 10 + (w >> 8);  // pairs
  return static_cast<uint32_t>((((w & 0x000000FF000000FF) * 0x000F424000000064) +
                                (((w >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
                               32);
}

// Adds the digits from q to at most end on to value and returns where they stop: up to eight
// at a time while eight bytes from q on may be read (before `readable`).
inline const char* AppendDigits(const char* q, const char* end, const char* readable,
                                uint64_t& value) {
  static constexpr uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  if constexpr (std::endian::native == std::endian::little) {
    while (readable - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      // The high bit of the first byte that is no digit is set; bytes before it stay clear.
      const uint64_t others =
          ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080;
      const int n = static_cast<int>(
          std::min<ptrdiff_t>(others == 0 ? 8 : std::countr_zero(others) >> 3, end - q));
      if (n == 0) return q;
      // The n digits moved to the top, '0's before them; in two steps, since a shift by 64
      // is undefined, and without a branch on n, which varies from value to value.
      const int half = 4 * (8 - n);
      w = ((w << half) << half) | ((0x3030303030303030 >> (4 * n)) >> (4 * n));
      value = value * kScale[n] + EightDigitsValue(w);
      q += n;
      if (n < 8) return q;
    }
  }
  for (; q < end && Digit(*q); ++q) value = value * 10 + static_cast<uint64_t>(*q - '0');
  return q;
}

// A numeric value counts only when a digit comes before any letter.
inline bool NumberPresent(std::string_view v) {
  for (unsigned char c : v) {
    if (Digit(c)) return true;
    if (Letter(c)) return false;
  }
  return false;
}

// Moves p past leading blanks and a sign; true when the sign is '-'.
inline bool SkipBlanksAndSign(const char*& p, const char* end) {
  while (p < end && Blank(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) return *p++ == '-';
  return false;
}

// Optional blanks, optional sign, digits; stops at anything else and keeps the low 32 bits.
inline int32_t ParseInteger(std::string_view v) {
  const char* p = v.data();
  const char* end = p + v.size();
  const bool negative = SkipBlanksAndSign(p, end);
  uint32_t value = 0;
  while (p < end && Digit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// readable: the end of the text that v lies in, which may be read past v's end.
[[gnu::always_inline]] inline bool ReadInteger(std::string_view v, int32_t& out,
                                               const char* readable = nullptr) {
  // Most values are digits after at most a minus sign: then the number is present and has no
  // blanks to skip.
  const bool negative = !v.empty() && v[0] == '-';
  if (v.size() > size_t{negative} && Digit(v[negative])) {
    uint64_t digits = 0;
    const char* end = v.data() + v.size();
    AppendDigits(v.data() + negative, end, readable ? readable : end, digits);
    const auto value = static_cast<uint32_t>(digits);  // the low 32 bits
    out = static_cast<int32_t>(negative ? 0u - value : value);
    return true;
  }
  if (!NumberPresent(v)) return false;
  out = ParseInteger(v);
  return true;
}

// Digits with at most one point and no exponent, when the digits make an integer that a double
// holds exactly and at most 22 of them follow the point: the quotient of two exact doubles,
// rounded once, is the correctly rounded value that the full conversion gives too. False for
// any other text.
inline bool ReadPlainDecimal(const char* p, const char* end, const char* readable, double& out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // More than 19 digits may wrap around; such texts go to the full conversion.
  uint64_t digits = 0;
  const char* q = AppendDigits(p, end, readable, digits);
  ptrdiff_t count = q - p;
  ptrdiff_t decimals = 0;
  if (q < end && *q == '.') {
    const char* fraction = ++q;
    q = AppendDigits(fraction, end, readable, digits);
    decimals = q - fraction;
    count += decimals;
  }
  if (count == 0 || count > 19 || decimals > 22 || digits > (uint64_t{1} << 53)) return false;
  if (q < end && (*q == 'e' || *q == 'E')) return false;
  out = static_cast<double>(digits) / kPowers[decimals];
  return true;
}

[[gnu::always_inline]] inline bool ReadFloat(std::string_view v, double& out,
                                             const char* readable = nullptr) {
  const bool minus = !v.empty() && v[0] == '-';
  const char* end = v.data() + v.size();
  if (v.size() > size_t{minus} && Digit(v[minus]) &&
      ReadPlainDecimal(v.data() + minus, end, readable ? readable : end, out)) {
    if (minus) out = -out;
    return true;
  }
  if (!NumberPresent(v)) return false;
  const char* p = v.data();
  const bool negative = SkipBlanksAndSign(p, end);
  // No number after the sign reads as 0, as an integer does.
  double value = 0;
  if (p < end && *p != '+' && *p != '-') {
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return false;
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace
}  // namespace orvenna::datapacket::detail
