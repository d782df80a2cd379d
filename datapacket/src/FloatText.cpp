// The float text of the writer, by exact 128-bit arithmetic where the numbers fit.
#include "FloatText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace orvenna::datapacket::detail {
namespace {

using u128 = unsigned __int128;

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

u128 Pow10(int n) { return n < 20 ? u128{kPow10[n]} : u128{kPow10[19]} * kPow10[n - 19]; }

// The 16 significant digits of v (positive, normal), correctly rounded (ties to even), and
// the decimal exponent of the first, by exact 128-bit arithmetic. Covers 1e-5 <= v < 1e35,
// where the numbers fit; false elsewhere.
bool SixteenDigits(double v, char* digits, int& exponent) {
  if (!(v >= 1e-5 && v < 1e35)) return false;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  int e = static_cast<int>(bits >> 52) - 1075;
  uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // Estimate from the binary exponent, corrected below.
  int x = ((e + 52) * 78913) >> 18;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int p = 15 - x;
    // v * 10^p = num / den, den a power of two or of ten.
    u128 num, den, q;
    if (p >= 0) {
      num = u128{m} * Pow10(p);
      if (e >= 0) {
        num <<= e;
        den = 1;
        q = num;
      } else {
        den = u128{1} << -e;
        q = num >> -e;
      }
    } else {
      num = u128{m} << e;
      den = Pow10(-p);
      q = num / den;
    }
    if (q >= kPow10[16]) {
      ++x;
      continue;
    }
    if (q < kPow10[15]) {
      --x;
      continue;
    }
    u128 r = num - q * den;
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    if (q == kPow10[16]) {
      q = kPow10[15];
      ++x;
    }
    auto n = static_cast<uint64_t>(q);
    for (int i = 14; i >= 0; i -= 2) {
      std::memcpy(digits + i, kTwoDigits + 2 * (n % 100), 2);
      n /= 100;
    }
    exponent = x;
    return true;
  }
  return false;
}

}  // namespace

char* FormatFloatTo(char* buf, double v) {
  char* o = buf;
  if (!std::isfinite(v)) {
    *o++ = std::signbit(v) ? '-' : '+';
    std::memcpy(o, std::isnan(v) ? "NAN" : "INF", 3);
    return o + 3;
  }
  if (v == 0) {
    *o++ = '0';
    return o;
  }
  if (v < 0) {
    *o++ = '-';
    v = -v;
  }
  char digits[16];
  int exponent = 0;
  if (!SixteenDigits(v, digits, exponent)) {
    // d.ddddddddddddddde[+-]XX
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 15);
    // Near the largest double the 16 digits round up past it and would read back as no
    // number at all: those few take the shortest digits that read back.
    double back = 0;
    if (std::from_chars(sci, r.ptr, back).ec == std::errc::result_out_of_range) {
      return std::to_chars(o, buf + 32, v, std::chars_format::scientific).ptr;
    }
    digits[0] = sci[0];
    std::memcpy(digits + 1, sci + 2, 15);
    std::from_chars(sci + 18 + (sci[18] == '+'), r.ptr, exponent);
  }
  int count = 16;
  while (count > 1 && digits[count - 1] == '0') --count;
  if (exponent < -4 || exponent >= 16) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, count - 1);
      o += count - 1;
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *o++ = '0';
    o = std::to_chars(o, o + 4, magnitude).ptr;
  } else if (exponent < 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > exponent; --i) *o++ = '0';
    std::memcpy(o, digits, count);
    o += count;
  } else {
    int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
    if (count > whole) {
      *o++ = '.';
      std::memcpy(o, digits + whole, count - whole);
      o += count - whole;
    }
  }
  return o;
}

}  // namespace orvenna::datapacket::detail
