#include "orvenna/text/Extended80.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvenna::text {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kIntegerBit = 1ULL << 63;
constexpr int kExponentAll = 0x7FFF;
// value = significand x 2^(exponent - kScaleBias); denormals use exponent 1.
constexpr int kScaleBias = 16383 + 63;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v ending just before end; returns the first digit.
char* DigitsBackward(char* end, uint64_t v) {
  while (v >= 100) {
    std::memcpy(end -= 2, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(end -= 2, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

char* DigitsBackward(char* end, u128 v) {
  while (v >> 64) {
    // Split off 19 digits at a time so that the rest runs on 64-bit words.
    constexpr uint64_t kTen19 = 10000000000000000000ULL;
    uint64_t low = static_cast<uint64_t>(v % kTen19);
    v /= kTen19;
    for (int i = 0; i < 19; ++i) {
      *--end = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  return DigitsBackward(end, static_cast<uint64_t>(v));
}

// Integer part significand x 2^shift for shifts beyond 128-bit range.
void AppendHugeInteger(std::string& out, uint64_t significand, int shift) {
  int totalBits = 64 + shift;
  std::vector<uint32_t> limbs(static_cast<size_t>(totalBits / 32 + 2), 0);
  int word = shift / 32, bit = shift % 32;
  u128 placed = static_cast<u128>(significand) << bit;
  for (int i = 0; i < 3 && placed != 0; ++i) {
    limbs[static_cast<size_t>(word + i)] = static_cast<uint32_t>(placed);
    placed >>= 32;
  }
  size_t used = limbs.size();
  while (used > 0 && limbs[used - 1] == 0) --used;
  std::vector<uint32_t> chunks;  // base 10^9, least significant first
  while (used > 0) {
    uint64_t rem = 0;
    for (size_t i = used; i-- > 0;) {
      uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<uint32_t>(cur / 1000000000U);
      rem = cur % 1000000000U;
    }
    chunks.push_back(static_cast<uint32_t>(rem));
    while (used > 0 && limbs[used - 1] == 0) --used;
  }
  char buf[16];
  char* end = buf + sizeof buf;
  char* first = DigitsBackward(end, static_cast<uint64_t>(chunks.back()));
  out.append(first, end);
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    uint32_t c = chunks[i];
    for (int d = 8; d >= 0; --d) {
      buf[d] = static_cast<char>('0' + c % 10);
      c /= 10;
    }
    out.append(buf, 9);
  }
}

// Exponent and significand of a finite value, the significand shifted until its top bit is
// set; the value is significand x 2^(exponent - kScaleBias).
void Normalise(int& exponent, uint64_t& significand) {
  int lead = std::countl_zero(significand);
  significand <<= lead;
  exponent -= lead;
}

}  // namespace

Extended80 Extended80::FromParts(bool negative, uint16_t biasedExponent, uint64_t significand) {
  Extended80 x{};
  for (int i = 0; i < 8; ++i) x.bytes[i] = static_cast<uint8_t>(significand >> (8 * i));
  uint16_t top = static_cast<uint16_t>((biasedExponent & kExponentAll) | (negative ? 0x8000 : 0));
  x.bytes[8] = static_cast<uint8_t>(top);
  x.bytes[9] = static_cast<uint8_t>(top >> 8);
  return x;
}

Extended80 Extended80::FromDouble(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((1ULL << 52) - 1);
  if (exponent == 0x7FF) {
    uint64_t m = fraction == 0 ? kIntegerBit : (kIntegerBit | (fraction << 11));
    return FromParts(negative, kExponentAll, m);
  }
  if (exponent == 0) {
    if (fraction == 0) return FromParts(negative, 0, 0);
    // Double denormals are normal numbers in the wider exponent range.
    int e = 1 - 1023 + 16383;
    uint64_t m = fraction << 11;
    Normalise(e, m);
    return FromParts(negative, static_cast<uint16_t>(e), m);
  }
  return FromParts(negative, static_cast<uint16_t>(exponent - 1023 + 16383),
                   kIntegerBit | (fraction << 11));
}

uint16_t Extended80::BiasedExponent() const {
  return static_cast<uint16_t>((bytes[8] | (bytes[9] << 8)) & kExponentAll);
}

uint64_t Extended80::Significand() const {
  uint64_t m;
  std::memcpy(&m, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
  return m;
}

bool Extended80::IsNaN() const {
  uint16_t e = BiasedExponent();
  uint64_t m = Significand();
  if (e == kExponentAll) return m != kIntegerBit;
  return e != 0 && (m & kIntegerBit) == 0;
}

bool Extended80::IsInfinity() const {
  return BiasedExponent() == kExponentAll && Significand() == kIntegerBit;
}

bool Extended80::IsZero() const { return BiasedExponent() == 0 && Significand() == 0; }

double Extended80::ToDouble() const {
  if (IsNaN()) return Negative() ? -std::nan("") : std::nan("");
  if (IsInfinity()) return Negative() ? -HUGE_VAL : HUGE_VAL;
  uint64_t m = Significand();
  if (m == 0) return Negative() ? -0.0 : 0.0;
  int e = BiasedExponent() == 0 ? 1 : BiasedExponent();
  Normalise(e, m);
  // The value lies in [2^top, 2^(top+1)).
  int top = e - 16383;
  int keep = top >= -1022 ? 53 : 53 - (-1022 - top);
  double result = 0;
  if (keep >= 0) {
    int drop = 64 - keep;
    u128 wide = static_cast<u128>(m);
    u128 kept = wide >> drop;
    u128 rest = wide & ((static_cast<u128>(1) << drop) - 1);
    u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    result = std::ldexp(static_cast<double>(static_cast<uint64_t>(kept)), e - kScaleBias + drop);
  }
  return Negative() ? -result : result;
}

bool ExactlyEqual(const Extended80& a, const Extended80& b) {
  if (a.IsNaN() || b.IsNaN()) return false;
  uint64_t ma = a.Significand(), mb = b.Significand();
  bool za = a.BiasedExponent() == 0 && ma == 0;
  bool zb = b.BiasedExponent() == 0 && mb == 0;
  if (za || zb) return za && zb;
  if (a.Negative() != b.Negative()) return false;
  if (a.IsInfinity() || b.IsInfinity()) return a.IsInfinity() && b.IsInfinity();
  int ea = a.BiasedExponent() == 0 ? 1 : a.BiasedExponent();
  int eb = b.BiasedExponent() == 0 ? 1 : b.BiasedExponent();
  Normalise(ea, ma);
  Normalise(eb, mb);
  return ea == eb && ma == mb;
}

void AppendFixed6(std::string& out, const Extended80& value) {
  if (value.Negative()) out.push_back('-');
  if (value.IsNaN()) {
    out.append("nan");
    return;
  }
  if (value.IsInfinity()) {
    out.append("inf");
    return;
  }
  uint64_t m = value.Significand();
  int e = value.BiasedExponent() == 0 ? 1 : value.BiasedExponent();
  int shift = e - kScaleBias;
  char buf[64];
  char* end = buf + sizeof buf;
  if (shift >= 0) {
    if (shift < 64) {
      char* first = DigitsBackward(end, static_cast<u128>(m) << shift);
      out.append(first, end);
    } else {
      AppendHugeInteger(out, m, shift);
    }
    out.append(".000000");
    return;
  }
  // value x 10^6 = m x 10^6 / 2^s, rounded half to even; m x 10^6 < 2^84.
  int s = -shift;
  u128 scaled = static_cast<u128>(m) * 1000000U;
  u128 millionths = 0;
  if (s < 85) {
    millionths = scaled >> s;
    u128 rest = scaled & ((static_cast<u128>(1) << s) - 1);
    u128 half = static_cast<u128>(1) << (s - 1);
    if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
  }
  uint64_t fraction;
  u128 whole;
  if ((millionths >> 64) == 0) {
    uint64_t narrow = static_cast<uint64_t>(millionths);
    fraction = narrow % 1000000U;
    whole = narrow / 1000000U;
  } else {
    fraction = static_cast<uint64_t>(millionths % 1000000U);
    whole = millionths / 1000000U;
  }
  char* p = end;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(p -= 2, kPairs + 2 * (fraction % 100), 2);
    fraction /= 100;
  }
  *--p = '.';
  p = DigitsBackward(p, whole);
  out.append(p, end);
}

std::string FormatFixed6(const Extended80& value) {
  std::string s;
  AppendFixed6(s, value);
  return s;
}

}  // namespace orvenna::text
