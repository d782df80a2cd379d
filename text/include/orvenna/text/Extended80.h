// The 80-bit extended numbers of the catalogues and their exact texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvenna::text {

// An 80-bit extended-precision number as the catalogues store it: bytes 0-7 the 64-bit
// significand with its explicit integer bit, bytes 8-9 the 15-bit exponent (bias 16383) and
// the sign in the top bit; little-endian. Decoded from the bytes alone, never through the
// host's long double.
struct Extended80 {
  uint8_t bytes[10];

  static Extended80 FromParts(bool negative, uint16_t biasedExponent, uint64_t significand);
  // Exact: every double is an extended value.
  static Extended80 FromDouble(double value);

  bool Negative() const { return (bytes[9] & 0x80) != 0; }
  uint16_t BiasedExponent() const;
  uint64_t Significand() const;

  // Not a number: the all-ones exponent with anything but a bare integer bit, and the
  // encodings the x87 rejects as operands (unnormals, pseudo-infinities, pseudo-NaNs).
  bool IsNaN() const;
  bool IsInfinity() const;
  bool IsZero() const;

  // Rounded to nearest, ties to even.
  double ToDouble() const;
};

// Comparison of the values, not of the bytes: +0 equals -0, a NaN equals nothing.
bool ExactlyEqual(const Extended80& a, const Extended80& b);

// Fixed-point text with six decimals, as printf("%2.6f") gives for the exact value:
// correctly rounded (ties to even), '.' whatever the locale, a leading '-' for negative
// values (also "-0.000000"), "inf", "-inf", "nan", "-nan".
void AppendFixed6(std::string& out, const Extended80& value);
std::string FormatFixed6(const Extended80& value);
// The same with nine decimals, as printf("%.9Lf") gives.
void AppendFixed9(std::string& out, const Extended80& value);

// The extended value nearest to a decimal text: an optional sign, digits with an optional
// fraction ("." and digits), an optional exponent ("e" or "E", an optional sign, digits).
// Ties round to even; beyond the range the result is an infinity. False, leaving value as it
// was, for any other text.
bool ParseDecimal(std::string_view text, Extended80& value);

// -1, 0 or 1 for two values that are not NaN; +0 equals -0.
int CompareExact(const Extended80& a, const Extended80& b);

}  // namespace orvenna::text
