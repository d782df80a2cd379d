// The 80-bit extended numbers and their exact texts.
#include "orvenna/text/Extended80.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace orvenna::text {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kIntegerBit = 1ULL << 63;
// All fifteen exponent bits set marks infinity or NaN; the same constant masks the sign bit off.
constexpr int kExponentAll = 0x7FFF;
// value = significand x 2^(exponent - kScaleBias); denormals use exponent 1.
constexpr int kScaleBias = 16383 + 63;

// The two characters of a number v below 100 start at offset 2 * v.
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
  // Here v is below 100. A single digit is written alone, so there is no leading zero, and v = 0
  // still gives "0".
  if (v >= 10) {
    std::memcpy(end -= 2, kPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

char* DigitsBackward(char* end, u128 v) {
  // While v is at least 2^64 it exceeds 10^19, so the quotient is never zero. The low group must
  // therefore be written as exactly 19 digits, zeros included.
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
  // The significand must not be zero, because chunks.back() below needs a chunk. AppendFixed
  // ensures this: with a non-zero exponent, a clear integer bit counts as NaN and has already
  // returned.
  int totalBits = 64 + shift;
  std::vector<uint32_t> limbs(static_cast<size_t>(totalBits / 32 + 2), 0);
  int word = shift / 32, bit = shift % 32;
  // With bit at most 31 the shifted significand takes up to 95 bits, hence three 32-bit limbs.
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
    // One long division by 10^9 from the top limb down; the remainder is the next nine decimal
    // digits. Since rem stays below 10^9, cur fits 64 bits and each quotient fits its limb.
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
    // Only the leading chunk goes without padding. A later chunk of 42 must appear as 000000042 or
    // the digits would shift.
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
  // A zero significand would mean a shift by 64, which is undefined, so callers rule it out. The
  // exponent may drop below 1: the smallest denormal, exponent 1 and significand 1, becomes -62
  // and 2^63.
  int lead = std::countl_zero(significand);
  significand <<= lead;
  exponent -= lead;
}

}  // namespace

Extended80 Extended80::FromParts(bool negative, uint16_t biasedExponent, uint64_t significand) {
  Extended80 x{};
  // Bytes are stored least significant first whatever the host's order, with the exponent and sign
  // in the last two.
  for (int i = 0; i < 8; ++i) x.bytes[i] = static_cast<uint8_t>(significand >> (8 * i));
  uint16_t top = static_cast<uint16_t>((biasedExponent & kExponentAll) | (negative ? 0x8000 : 0));
  x.bytes[8] = static_cast<uint8_t>(top);
  x.bytes[9] = static_cast<uint8_t>(top >> 8);
  return x;
}

// Exact for every finite double, since 53 bits fit in the significand and the exponent range is
// wider. For 1.0 the exponent 1023 becomes 16383 and the significand 2^63.
Extended80 Extended80::FromDouble(double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((1ULL << 52) - 1);
  if (exponent == 0x7FF) {
    // The integer bit alone means infinity; a NaN keeps its fraction bits, moved up by 11.
    uint64_t m = fraction == 0 ? kIntegerBit : (kIntegerBit | (fraction << 11));
    return FromParts(negative, kExponentAll, m);
  }
  if (exponent == 0) {
    if (fraction == 0) return FromParts(negative, 0, 0);
    // Double denormals are normal numbers in the wider exponent range.
    int e = 1 - 1023 + 16383;
    uint64_t m = fraction << 11;
    // The smallest double, fraction 1, gives m = 2^11. Normalise shifts it by 52 and lowers e from
    // 15361 to 15309, which is 2^-1074.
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

// A non-zero exponent with the integer bit clear also counts as NaN. So a finite value with a
// non-zero exponent has its top significand bit set.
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
  // Bits a double can hold at this magnitude: 53 for normal results, fewer for denormals, down to
  // 1 at top = -1074. At top = -1075 none are kept, yet rounding can still give the smallest
  // denormal; below that the result is zero.
  int keep = top >= -1022 ? 53 : 53 - (-1022 - top);
  double result = 0;
  if (keep >= 0) {
    int drop = 64 - keep;
    u128 wide = static_cast<u128>(m);
    u128 kept = wide >> drop;
    u128 rest = wide & ((static_cast<u128>(1) << drop) - 1);
    u128 half = static_cast<u128>(1) << (drop - 1);
    // A carry may make kept 2^53, which a double still holds exactly. As the bits are already cut
    // to the target's precision, ldexp has nothing left to round, and too large a value becomes
    // infinity.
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
  // Zeros are equal whatever their signs, so this must come before the sign test.
  if (za || zb) return za && zb;
  if (a.Negative() != b.Negative()) return false;
  if (a.IsInfinity() || b.IsInfinity()) return a.IsInfinity() && b.IsInfinity();
  int ea = a.BiasedExponent() == 0 ? 1 : a.BiasedExponent();
  int eb = b.BiasedExponent() == 0 ? 1 : b.BiasedExponent();
  // One value can have two encodings: significand 2^63 with exponent 0 equals the same significand
  // with exponent 1. Normalised pairs are unique.
  Normalise(ea, ma);
  Normalise(eb, mb);
  return ea == eb && ma == mb;
}

namespace {

template <int kDecimals>
void AppendFixed(std::string& out, const Extended80& value) {
  constexpr uint64_t kScale = [] {
    uint64_t p = 1;
    for (int i = 0; i < kDecimals; ++i) p *= 10;
    return p;
  }();
  // Below 2^-kLimit of the significand's scale the value rounds to zero at any significand.
  constexpr int kLimit = 64 + std::bit_width(kScale) + 1;
  // The sign goes out first, so a negative value that rounds to zero prints as -0.000000, and
  // negative NaN and infinity get a minus too.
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
  // No fractional bits remain, so the decimals are all zeros. Below a shift of 64 the integer fits
  // 128 bits, at most 39 digits, well within buf.
  if (shift >= 0) {
    if (shift < 64) {
      char* first = DigitsBackward(end, static_cast<u128>(m) << shift);
      out.append(first, end);
    } else {
      AppendHugeInteger(out, m, shift);
    }
    out.push_back('.');
    out.append(kDecimals, '0');
    return;
  }
  // value x 10^d = m x 10^d / 2^s, rounded half to even; m x 10^d < 2^(kLimit - 1).
  int s = -shift;
  u128 scaled = static_cast<u128>(m) * kScale;
  u128 units = 0;
  if (s < kLimit) {
    // Rounding comes before the split into whole and fraction, so 0.9999996 at six decimals
    // carries to 1.000000. An exact tie goes to even: 0.0078125 is 7812.5 units and prints as
    // 0.007812.
    units = scaled >> s;
    u128 rest = scaled & ((static_cast<u128>(1) << s) - 1);
    u128 half = static_cast<u128>(1) << (s - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }
  uint64_t fraction;
  u128 whole;
  // Both branches give the same result; this one needs only 64-bit division.
  if ((units >> 64) == 0) {
    uint64_t narrow = static_cast<uint64_t>(units);
    fraction = narrow % kScale;
    whole = narrow / kScale;
  } else {
    fraction = static_cast<uint64_t>(units % kScale);
    whole = units / kScale;
  }
  char* p = end;
  int digits = kDecimals;
  for (; digits >= 2; digits -= 2) {
    std::memcpy(p -= 2, kPairs + 2 * (fraction % 100), 2);
    fraction /= 100;
  }
  // An odd number of decimals, as with nine, leaves the first digit after the point for last.
  if (digits == 1) *--p = static_cast<char>('0' + fraction % 10);
  *--p = '.';
  p = DigitsBackward(p, whole);
  out.append(p, end);
}

}  // namespace

void AppendFixed6(std::string& out, const Extended80& value) { AppendFixed<6>(out, value); }

void AppendFixed9(std::string& out, const Extended80& value) { AppendFixed<9>(out, value); }

std::string FormatFixed6(const Extended80& value) {
  std::string s;
  AppendFixed6(s, value);
  return s;
}

}  // namespace orvenna::text

namespace orvenna::text {
namespace {

// A non-negative integer of any size: 64-bit words, least significant first, no leading zero
// word.
using Big = std::vector<uint64_t>;

// Computes n x factor + addend in place. The product plus carry cannot exceed 128 bits, and an
// empty n, meaning zero, simply becomes the addend.
void MultiplyAdd(Big& n, uint64_t factor, uint64_t addend) {
  u128 carry = addend;
  for (uint64_t& w : n) {
    u128 t = static_cast<u128>(w) * factor + carry;
    w = static_cast<uint64_t>(t);
    carry = t >> 64;
  }
  if (carry != 0) n.push_back(static_cast<uint64_t>(carry));
}

// Divides in place; true when the remainder is not zero.
bool DivideInexact(Big& n, uint64_t divisor) {
  u128 rem = 0;
  for (size_t i = n.size(); i-- > 0;) {
    // The remainder is below the divisor, so each quotient fits one word.
    u128 cur = (rem << 64) | n[i];
    n[i] = static_cast<uint64_t>(cur / divisor);
    rem = cur % divisor;
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  return rem != 0;
}

void ShiftLeft(Big& n, int bits) {
  if (n.empty() || bits <= 0) return;
  Big out(static_cast<size_t>(bits / 64), 0);
  int r = bits % 64;
  uint64_t carry = 0;
  for (uint64_t w : n) {
    // Whole words are handled apart because a shift by 64 - r would be undefined when r is 0.
    out.push_back(r == 0 ? w : (w << r) | carry);
    carry = r == 0 ? 0 : w >> (64 - r);
  }
  if (carry != 0) out.push_back(carry);
  n = std::move(out);
}

int BitLength(const Big& n) {
  // Correct only while the top word is non-zero, the rule Big keeps.
  return n.empty() ? 0 : static_cast<int>(n.size() * 64) - std::countl_zero(n.back());
}

bool Bit(const Big& n, int i) { return ((n[static_cast<size_t>(i / 64)] >> (i % 64)) & 1) != 0; }

bool AnyBitBelow(const Big& n, int i) {
  for (int w = 0; w < i / 64; ++w) {
    if (n[static_cast<size_t>(w)] != 0) return true;
  }
  // Testing i % 64 first allows i to equal the full bit length without reading past the last word.
  return i % 64 != 0 && (n[static_cast<size_t>(i / 64)] & ((1ULL << (i % 64)) - 1)) != 0;
}

// Bits [from, from + 64) of n; bits outside n are zero.
uint64_t BitsAt(const Big& n, int from) {
  auto word = [&](long w) { return w >= 0 && w < static_cast<long>(n.size()) ? n[size_t(w)] : 0; };
  if (from < 0) return from <= -64 ? 0 : word(0) << -from;
  const long w = from / 64;
  const int r = from % 64;
  return r == 0 ? word(w) : (word(w) >> r) | (word(w + 1) << (64 - r));
}

constexpr uint64_t kTen19 = 10000000000000000000ULL;
constexpr uint64_t kFive27 = 7450580596923828125ULL;
// Digits beyond this many significant ones only count as a non-zero tail; that cannot change
// the rounding of any value whose halfway points have fewer digits, which holds far beyond
// the range of coordinates.
constexpr int kMostDigits = 800;
// Decimal positions beyond which every value is an infinity or rounds to zero.
constexpr int kTopPosition = 4933;
constexpr int kBottomPosition = -4951;

Extended80 Infinity(bool negative) {
  return Extended80::FromParts(negative, kExponentAll, kIntegerBit);
}

// Digits with at most one point and no exponent, at most 19 of them after leading zeros and
// at most 19 after the point, as coordinates are written: n / 10^k in 128-bit words, where
// (n << shift) / 5^k keeps more than 80 bits. False, leaving value alone, for any other text.
bool ParseShortDecimal(std::string_view text, bool negative, Extended80& value) {
  static constexpr uint64_t kFives[] = {
      1,          5,           25,           125,          625,           3125,          15625,
      78125,      390625,      1953125,      9765625,      48828125,      244140625,     1220703125,
      6103515625, 30517578125, 152587890625, 762939453125, 3814697265625, 19073486328125};
  uint64_t n = 0;
  int significant = 0;
  int decimals = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (point) ++decimals;
    if (n == 0 && c == '0') continue;
    if (++significant > 19) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (decimals > 19 || (point && decimals == 0)) return false;
  if (n == 0) {
    value = Extended80::FromParts(negative, 0, 0);
    return true;
  }
  const int shift = std::countl_zero(n) + 64;
  const u128 scaled = static_cast<u128>(n) << shift;
  const uint64_t divisor = kFives[decimals];
  const u128 q = scaled / divisor;
  const bool sticky = scaled % divisor != 0;
  const int length = 128 - std::countl_zero(static_cast<uint64_t>(q >> 64));
  int drop = length - 64;
  auto m = static_cast<uint64_t>(q >> drop);
  const bool half = ((q >> (drop - 1)) & 1) != 0;
  const bool below = sticky || (q & ((static_cast<u128>(1) << (drop - 1)) - 1)) != 0;
  if (half && (below || (m & 1) != 0)) {
    if (++m == 0) {
      m = kIntegerBit;
      ++drop;
    }
  }
  const int biased = drop - shift - decimals + 63 + 16383;
  value = Extended80::FromParts(negative, static_cast<uint16_t>(biased), m);
  return true;
}

}  // namespace

bool ParseDecimal(std::string_view text, Extended80& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (!isDigit(i)) return false;
  if (ParseShortDecimal(text.substr(i), negative, value)) return true;
  std::string digits;  // significant digits, without leading zeros
  long position = 0;   // the value is 0.digits x 10^position
  bool tail = false;   // a non-zero digit beyond kMostDigits
  auto take = [&](char c, bool integerPart) {
    if (digits.empty() && c == '0') {
      if (!integerPart) --position;
      return;
    }
    if (integerPart) ++position;
    if (static_cast<int>(digits.size()) < kMostDigits) {
      digits.push_back(c);
    } else if (c != '0') {
      tail = true;
    }
  };
  for (; isDigit(i); ++i) take(text[i], true);
  if (i < text.size() && text[i] == '.') {
    if (!isDigit(++i)) return false;
    for (; isDigit(i); ++i) take(text[i], false);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (!isDigit(i)) return false;
    long exponent = 0;
    for (; isDigit(i); ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    }
    position += expNegative ? -exponent : exponent;
  }
  if (i != text.size()) return false;
  if (digits.empty() || position <= kBottomPosition) {
    value = Extended80::FromParts(negative, 0, 0);
    return true;
  }
  if (position > kTopPosition) {
    value = Infinity(negative);
    return true;
  }
  if (tail) digits.push_back('1');  // strictly between the kept digits and their next step
  // value = n x 10^e10
  Big n;
  for (size_t k = 0; k < digits.size(); k += 19) {
    size_t len = std::min<size_t>(19, digits.size() - k);
    uint64_t chunk = 0, scale = 1;
    for (size_t j = 0; j < len; ++j) {
      chunk = chunk * 10 + static_cast<uint64_t>(digits[k + j] - '0');
      scale *= 10;
    }
    MultiplyAdd(n, len == 19 ? kTen19 : scale, chunk);
  }
  long e10 = position - static_cast<long>(digits.size());
  int binary = 0;  // value ~ n x 2^binary
  bool sticky = false;
  if (e10 >= 0) {
    for (long k = e10; k > 0; k -= 19) {
      uint64_t scale = 1;
      for (long j = 0; j < std::min(19L, k); ++j) scale *= 10;
      MultiplyAdd(n, scale, 0);
    }
  } else {
    // n x 10^-k = n x 2^-k / 5^k: shift so that the quotient keeps at least 66 bits.
    long k = -e10;
    int fiveBits = static_cast<int>(static_cast<double>(k) * 2.321928094887362) + 2;
    int shift = std::max(0, 68 + fiveBits - BitLength(n));
    ShiftLeft(n, shift);
    for (long left = k; left > 0; left -= 27) {
      uint64_t divisor = 1;
      for (long j = 0; j < std::min(27L, left); ++j) divisor *= 5;
      sticky |= DivideInexact(n, divisor);
    }
    binary = -shift - static_cast<int>(k);
  }
  // Keep 64 bits, or fewer where the result is denormal (value = m x 2^-16445 there).
  int length = BitLength(n);
  int drop = std::max(length - 64, -16445 - binary);
  uint64_t m;
  if (drop <= 0) {
    m = BitsAt(n, 0) << -drop;
  } else {
    m = drop >= length + 1 ? 0 : BitsAt(n, drop);
    bool half = drop - 1 < length && Bit(n, drop - 1);
    bool below = sticky || AnyBitBelow(n, std::min(drop - 1, length));
    if (half && (below || (m & 1) != 0)) {
      if (++m == 0) {
        m = kIntegerBit;
        ++drop;
      }
    }
  }
  if (m == 0) {
    value = Extended80::FromParts(negative, 0, 0);
    return true;
  }
  long biased = (m & kIntegerBit) != 0 ? binary + drop + 63 + 16383 : 0;
  if (biased >= kExponentAll) {
    value = Infinity(negative);
    return true;
  }
  value = Extended80::FromParts(negative, static_cast<uint16_t>(biased), m);
  return true;
}

int CompareExact(const Extended80& a, const Extended80& b) {
  if (ExactlyEqual(a, b)) return 0;
  if (a.IsZero()) return b.Negative() ? 1 : -1;
  if (b.IsZero()) return a.Negative() ? -1 : 1;
  if (a.Negative() != b.Negative()) return a.Negative() ? -1 : 1;
  auto magnitude = [](const Extended80& x) {
    // Larger than any finite exponent, so infinity wins the pair comparison, which looks at
    // exponents first and then at significands.
    if (x.IsInfinity()) return std::pair<int, uint64_t>(1 << 20, 0);
    int e = x.BiasedExponent() == 0 ? 1 : x.BiasedExponent();
    uint64_t m = x.Significand();
    Normalise(e, m);
    return std::pair<int, uint64_t>(e, m);
  };
  bool greater = magnitude(a) > magnitude(b);
  // Among negative values the larger magnitude is the smaller number: -2 against -1 gives -1.
  return (greater != a.Negative()) ? 1 : -1;
}

}  // namespace orvenna::text
