// The 80-bit extended numbers and their exact texts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orvenna/text/Extended80.h"

namespace orvenna::text {
namespace {

using X = Extended80;

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
// Checks the software 80-bit type in three ways: against encodings and texts worked out by hand,
// against the host's own long double, and one way through the parser against another. ToHost
// bridges to the host by copying raw bytes, which has a meaning only where this constant is true,
// so the tests on the Extended80HostTest fixture skip themselves elsewhere and the plain ones run
// on. Random inputs come from fixed seeds, so a failing value turns up again on the next run.
constexpr bool kHostIsX87 = true;
#else
// Another long double may have a significand of 53 or 113 bits, where ten copied bytes would make
// an unrelated number.
constexpr bool kHostIsX87 = false;
#endif

// Needs kHostIsX87. Ten bytes hold the whole value; the object itself is larger, and its padding
// is left out of the copy.
long double ToHost(const X& x) {
  long double v = 0;
  std::memcpy(&v, x.bytes, 10);
  return v;
}

// The longest text comes from the largest finite value: 4933 integer digits, a sign, the point,
// six decimals and the terminator make 4942 characters, so 5200 hold it without truncation.
std::string PrintfText(const X& x) {
  std::vector<char> buf(5200);
  std::snprintf(buf.data(), buf.size(), "%.6Lf", ToHost(x));
  return buf.data();
}

TEST(Extended80Test, DecodesFieldsFromLittleEndianBytes) {
  // 30.5 = 0x7A x 2^-2: exponent 16383 + 4, significand 0xF4 << 56.
  const X x{{0, 0, 0, 0, 0, 0, 0, 0xF4, 0x03, 0x40}};
  EXPECT_FALSE(x.Negative());
  EXPECT_EQ(x.BiasedExponent(), 0x4003);
  EXPECT_EQ(x.Significand(), 0xF400000000000000ULL);
  EXPECT_EQ(x.ToDouble(), 30.5);
  EXPECT_EQ(FormatFixed6(x), "30.500000");
  const X y = X::FromParts(true, 0x4003, 0xF400000000000000ULL);
  // Eight bytes cover the significand alone. The sign is the top bit of byte 9, which turns 0x40
  // into 0xC0.
  EXPECT_EQ(std::memcmp(x.bytes, y.bytes, 8), 0);
  EXPECT_EQ(y.bytes[9], 0xC0);
  EXPECT_EQ(FormatFixed6(y), "-30.500000");
}

// The first three fields are the arguments of FromParts: the exponent is biased by 16383, and the
// significand carries its integer bit explicitly as bit 63.
struct TextCase {
  bool negative;
  uint16_t exponent;
  uint64_t significand;
  const char* text;
};

TEST(Extended80Test, FormatsSpecialAndBoundaryValues) {
  // The value is significand x 2^(exponent - 16383 - 63). For 0x403F that is a factor of 2, so the
  // full significand 2^64 - 1 becomes 36893488147419103230, and its last digits show that the text
  // is exact rather than padded with zeros.
  const TextCase cases[] = {
      {false, 0, 0, "0.000000"},
      {true, 0, 0, "-0.000000"},
      {false, 0x7FFF, 1ULL << 63, "inf"},
      {true, 0x7FFF, 1ULL << 63, "-inf"},
      {false, 0x7FFF, 0xC000000000000000ULL, "nan"},
      {true, 0x7FFF, 0xC000000000000000ULL, "-nan"},
      {false, 0x7FFF, 0, "nan"},                      // pseudo-infinity
      {false, 0x3FFF, 0x4000000000000000ULL, "nan"},  // unnormal
      {false, 0, 1, "0.000000"},                      // smallest denormal
      {false, 0, 1ULL << 63, "0.000000"},             // pseudo-denormal
      {true, 0x3FEB, 1ULL << 63, "-0.000001"},        // 2^-20 rounds up to 1e-6
      {false, 0x3FFE, 1ULL << 63, "0.500000"},
      {false, 0x403E, 1ULL << 63, "9223372036854775808.000000"},  // 2^63
      {false, 0x403F, 0xFFFFFFFFFFFFFFFFULL, "36893488147419103230.000000"},
      {false, 0x407F, 1ULL << 63, "340282366920938463463374607431768211456.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed6(X::FromParts(c.negative, c.exponent, c.significand)), c.text)
        << std::hex << c.exponent << " " << c.significand;
  }
}

// The two ties go opposite ways, 7812.5 down and 23437.5 up, so neither rounding half up nor
// rounding half down passes both.
TEST(Extended80Test, RoundsExactTiesToEven) {
  // k / 2^7 has at most seven binary places, so k x 2^-7 x 10^6 ties exactly where its
  // seventh decimal is 5 and nothing follows: 0.0000005 is not such a value, but x.5
  // millionths of the form n/128 are.
  // 1/128 = 0.0078125 -> millionths 7812.5 -> even 7812.
  EXPECT_EQ(FormatFixed6(X::FromDouble(1.0 / 128)), "0.007812");
  // 3/128 = 0.0234375 -> 23437.5 -> even 23438.
  EXPECT_EQ(FormatFixed6(X::FromDouble(3.0 / 128)), "0.023438");
  // Just above and below a tie round away from it.
  X above = X::FromParts(false, 0x3FF8, (1ULL << 63) + 1);
  // 1/128 is 2^-7, exponent 0x3FF8 with the top bit alone. Its lower neighbour therefore has the
  // next smaller exponent and a significand full of ones.
  X below = X::FromParts(false, 0x3FF7, ~0ULL);
  EXPECT_EQ(FormatFixed6(above), "0.007813");
  EXPECT_EQ(FormatFixed6(below), "0.007812");
}

TEST(Extended80Test, ComparesValuesExactly) {
  const X plusZero = X::FromParts(false, 0, 0);
  const X minusZero = X::FromParts(true, 0, 0);
  const X nan = X::FromParts(false, 0x7FFF, 0xC000000000000000ULL);
  const X one = X::FromDouble(1.0);
  const X nextAfterOne = X::FromParts(false, 0x3FFF, (1ULL << 63) + 1);
  // The same value as a pseudo-denormal and as a normal number.
  const X pseudo = X::FromParts(false, 0, 1ULL << 63);
  // Exponent 0 has the same scale as exponent 1, so both encodings mean 2^-16382 though their
  // bytes differ; comparing bytes would fail here.
  const X normal = X::FromParts(false, 1, 1ULL << 63);
  EXPECT_TRUE(ExactlyEqual(plusZero, minusZero));
  EXPECT_FALSE(ExactlyEqual(nan, nan));
  EXPECT_TRUE(ExactlyEqual(one, X::FromDouble(1.0)));
  EXPECT_FALSE(ExactlyEqual(one, nextAfterOne));
  EXPECT_FALSE(ExactlyEqual(one, X::FromDouble(-1.0)));
  EXPECT_TRUE(ExactlyEqual(pseudo, normal));
  EXPECT_FALSE(ExactlyEqual(X::FromParts(false, 0x7FFF, 1ULL << 63), one));
  EXPECT_TRUE(ExactlyEqual(X::FromParts(true, 0x7FFF, 1ULL << 63),
                           X::FromDouble(-std::numeric_limits<double>::infinity())));
}

TEST(Extended80Test, RoundTripsDoubles) {
  const double values[] = {0.0,     -0.0,         1.0,     -59.9375, 30.5,
                           DBL_MIN, DBL_TRUE_MIN, DBL_MAX, 1e-300,   123456.789};
  for (double d : values) {
    X x = X::FromDouble(d);
    // Bits are compared because == would let -0.0 pass for 0.0. The subnormal DBL_TRUE_MIN is an
    // ordinary normal number in the wider format and has to become subnormal again on the way
    // back.
    EXPECT_EQ(std::bit_cast<uint64_t>(x.ToDouble()), std::bit_cast<uint64_t>(d)) << d;
    if (kHostIsX87) {
      EXPECT_EQ(ToHost(x), static_cast<long double>(d)) << d;
    }
  }
  EXPECT_TRUE(std::isnan(X::FromDouble(std::nan("")).ToDouble()));
  EXPECT_TRUE(X::FromDouble(std::nan("")).IsNaN());
}

// Random encodings from every region: ordinary coordinates, values near the rounding
// boundaries, huge and tiny exponents and invalid encodings, each checked against the C
// library's own rendering of the host's extended type.
class Extended80HostTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the bodies may call ToHost without a
  // check of their own.
  void SetUp() override {
    if (!kHostIsX87) GTEST_SKIP() << "host long double is not the x87 format";
  }
  // The framework makes a new fixture object for each test, so the sequence starts from this seed
  // whichever tests ran before.
  std::mt19937_64 rng{20261222};
};

TEST_F(Extended80HostTest, TextMatchesPrintfOverRandomValues) {
  std::uniform_int_distribution<int> region(0, 5);
  for (int i = 0; i < 30000; ++i) {
    uint64_t m = rng();
    bool negative = (rng() & 1) != 0;
    int e = 0;
    // A uniform exponent would seldom land where six decimals matter, so the regions are picked
    // with equal chance. Setting bit 63 makes a normal number; the regions that leave it random
    // also yield invalid encodings.
    switch (region(rng)) {
      case 0:  // coordinates and small numbers
        // Powers from 2^-30 to 2^9, so magnitudes stay below 1024.
        e = 16383 - 30 + static_cast<int>(rng() % 40);
        m |= 1ULL << 63;
        break;
      case 1:  // around 10^-6 and below
        // Powers from 2^-90 to 2^-21: the texts are zero or one millionth, decided by which side
        // of 0.0000005 the value lies.
        e = 16383 - 90 + static_cast<int>(rng() % 70);
        m |= 1ULL << 63;
        break;
      case 2:  // large integers up to the 128-bit range and past it
        e = 16383 + 40 + static_cast<int>(rng() % 200);
        m |= 1ULL << 63;
        break;
      case 3:  // any exponent at all, any bit pattern
        e = static_cast<int>(rng() & 0x7FFF);
        break;
      case 4:  // few significant bits: exact ties happen
        // Sixteen leading bits are kept and the other 48 are zero, so the binary fraction can end
        // exactly on a half millionth.
        m = (rng() & 0xFFFF) << 48 | 1ULL << 63;
        e = 16383 - 40 + static_cast<int>(rng() % 60);
        break;
      default:  // denormals and the top of the range
        e = (rng() & 1) ? 0 : 0x7FFE - static_cast<int>(rng() % 4);
        break;
    }
    X x = X::FromParts(negative, static_cast<uint16_t>(e), m);
    ASSERT_EQ(FormatFixed6(x), PrintfText(x)) << std::hex << e << " " << m;
  }
}

TEST_F(Extended80HostTest, ConversionAndComparisonMatchTheHost) {
  for (int i = 0; i < 100000; ++i) {
    uint64_t m = rng();
    int e = static_cast<int>(rng() & 0x7FFF);
    // Powers from 2^-1100 to 2^1099 run past both ends of a double, whose smallest subnormal is
    // 2^-1074 and whose overflow begins at 2^1024.
    if (i % 2 == 0) e = 16383 - 1100 + static_cast<int>(rng() % 2200);  // around double range
    X a = X::FromParts((rng() & 1) != 0, static_cast<uint16_t>(e), m | (i % 3 ? 1ULL << 63 : 0));
    // One pair in four is identical; the others differ in the lowest significand bit, the smallest
    // difference a comparison can miss.
    X b = (i % 4 == 0) ? a : X::FromParts(a.Negative(), a.BiasedExponent(), a.Significand() ^ 1);
    long double ha = ToHost(a), hb = ToHost(b);
    double expected = static_cast<double>(ha);
    double got = a.ToDouble();
    // A NaN is checked as such, without its bits, since payload and sign are not part of what is
    // compared.
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(got));
    } else {
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
          << std::hex << e << " " << m;
    }
    // For a NaN the host's == is false even where b is a copy of a, and ExactlyEqual has to agree.
    ASSERT_EQ(ExactlyEqual(a, b), ha == hb) << std::hex << e << " " << m;
  }
}

TEST_F(Extended80HostTest, HugestValuesMatchPrintf) {
  for (uint64_t m : {1ULL << 63, ~0ULL, 0x8000000000000001ULL}) {
    // 0x7FFE is the largest finite exponent; with a significand of ones it gives about 1.19e4932,
    // the longest text there is.
    X x = X::FromParts(false, 0x7FFE, m);
    EXPECT_EQ(FormatFixed6(x), PrintfText(x));
  }
}

// Three decimals more than PrintfText writes still fit the same buffer.
std::string Printf9(const X& x) {
  std::vector<char> buf(5200);
  std::snprintf(buf.data(), buf.size(), "%.9Lf", ToHost(x));
  return buf.data();
}

TEST_F(Extended80HostTest, NineDecimalsMatchPrintf) {
  for (int i = 0; i < 30000; ++i) {
    int e = 16383 - 40 + static_cast<int>(rng() % 60);
    // One value in ten takes an exponent from the whole range, 0x7FFF included, so infinities and
    // NaNs come up too.
    if (i % 10 == 0) e = static_cast<int>(rng() & 0x7FFF);
    X x = X::FromParts((rng() & 1) != 0, static_cast<uint16_t>(e), rng() | (1ULL << 63));
    std::string got;
    // The function appends, so the string has to start empty in each round.
    AppendFixed9(got, x);
    ASSERT_EQ(got, Printf9(x)) << std::hex << e;
  }
}

// The host's strtold rounds decimals correctly to its x87 format.
TEST_F(Extended80HostTest, DecimalsParseToTheNearestValue) {
  // The smallest positive value is about 3.645e-4951 and half of it about 1.823e-4951. So 1e-4951
  // and 1.8e-4951 round to zero, while 3.6451995318824746e-4951 stays the smallest denormal. At
  // the other end 1.2e4932 lies beyond the largest finite value and becomes infinity.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "180",
                                    "-90",
                                    "59.9375",
                                    "30.500000000",
                                    "1e-4951",
                                    "3.6451995318824746e-4951",
                                    "1.8e-4951",
                                    "1.18973149535723176502e+4932",
                                    "1.2e4932",
                                    "7e-4946",
                                    "0.1",
                                    "+0.30000000000000000001",
                                    "123456789012345678901234"};
  // Has 901 decimals, far more than a 64-bit significand can tell apart, so the parser meets
  // digits it cannot keep.
  std::string longDigits = "0." + std::string(900, '3') + "1";
  texts.push_back(longDigits);
  for (int i = 0; i < 20000; ++i) {
    char buf[64];
    std::uniform_int_distribution<int> decimals(0, 20);
    // Whole billionths from -180 up to just below 180, the range of a longitude.
    long double v =
        static_cast<long double>(static_cast<int64_t>(rng() % 360000000000ULL) - 180000000000LL) /
        1e9L;
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals(rng), v);
    texts.push_back(buf);
    // Exponents 1 to 0x7FFE with bit 63 set are finite normal numbers, so no "inf" or "nan" is
    // printed, which ParseDecimal would refuse.
    std::snprintf(buf, sizeof buf, "%.*Le", decimals(rng),
                  ToHost(X::FromParts(false, static_cast<uint16_t>(rng() % 0x7FFE + 1),
                                      rng() | (1ULL << 63))));
    texts.push_back(buf);
  }
  for (const std::string& t : texts) {
    X x{};
    ASSERT_TRUE(ParseDecimal(t, x)) << t;
    long double expected = std::strtold(t.c_str(), nullptr);
    X want{};
    std::memcpy(want.bytes, &expected, 10);
    // Comparing the ten bytes also tells -0 from 0 and leaves out the padding of the long double.
    ASSERT_EQ(std::memcmp(x.bytes, want.bytes, 10), 0) << t;
  }
}

// Texts without an exponent and with few digits take a shorter way than those with one.
TEST(Extended80Test, ShortDecimalsReadAsWithAnExponent) {
  // Several texts sit at the edge of 64 bits. 9223372036854775807.5 is (2^64 - 1) / 2 and fits
  // exactly; 9223372036854775808.5 needs 65 bits, is a tie and goes to the even 2^63.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "-0.000",
                                    "000123.4500",
                                    "18446744073709551615",
                                    "9999999999999999999",
                                    "9223372036854775807.5",
                                    "9223372036854775808.5",
                                    "1.0000000000000000001",
                                    "0.0000000000000000001",
                                    "0.9999999999999999999",
                                    "179.999999999999999",
                                    "-180.000000000",
                                    "90.00000000000000001",
                                    "0.1",
                                    "12345678901234567890"};
  std::mt19937_64 rng(23);
  for (int i = 0; i < 50000; ++i) {
    std::string digits = std::to_string(rng() % 10000000000000000000ULL);
    // Smaller than the number of digits, so at least one digit stays before the point, as the
    // parser demands: "12345" with two decimals becomes "123.45".
    const size_t decimals = rng() % digits.size();
    if (decimals > 0) digits.insert(digits.size() - decimals, ".");
    if (decimals == 0 && (rng() & 1)) digits.insert(0, "0.");  // below one
    texts.push_back((rng() & 1) ? "-" + digits : digits);
  }
  for (const std::string& t : texts) {
    X shortWay{}, longWay{};
    ASSERT_TRUE(ParseDecimal(t, shortWay)) << t;
    // The added "e0" leaves the value alone but sends the text along the way for exponents, which
    // makes it the reference here.
    ASSERT_TRUE(ParseDecimal(t + "e0", longWay)) << t;
    ASSERT_EQ(std::memcmp(shortWay.bytes, longWay.bytes, 10), 0) << t;
  }
}

TEST(Extended80Test, OnlyDecimalTextsParse) {
  // The 7 is a marker: a refused text must leave the output as it was, which is checked after the
  // loop.
  X x = X::FromDouble(7);
  for (const char* bad : {"", "-", "+", ".5", "5.", "1e", "1e+", "0x10", "1,5", " 1", "1 ", "inf",
                          "nan", "1.2.3", "--1", "1e5.0"}) {
    EXPECT_FALSE(ParseDecimal(bad, x)) << bad;
  }
  EXPECT_EQ(x.ToDouble(), 7);
  // The exponent is too large for a 32-bit integer. It must saturate instead of wrapping, and
  // counts as a valid text; the negative one below ends in a zero that keeps its sign.
  ASSERT_TRUE(ParseDecimal("1e999999999999", x));
  EXPECT_TRUE(x.IsInfinity());
  ASSERT_TRUE(ParseDecimal("-1E-999999999999", x));
  EXPECT_TRUE(x.IsZero());
  EXPECT_TRUE(x.Negative());
}

TEST(Extended80Test, ComparesValues) {
  X ninety = X::FromDouble(90), above{}, below{};
  // Neighbouring values at 90 are 2^-57 apart, about 6.9e-18, so 1e-17 is nearly one and a half
  // steps. A double's step there is about 1.4e-14 and would lose the difference.
  ASSERT_TRUE(ParseDecimal("90.00000000000000001", above));  // nearer 90 + 2^-57 than 90
  ASSERT_TRUE(ParseDecimal("-90.000000001", below));
  EXPECT_EQ(CompareExact(ninety, ninety), 0);
  EXPECT_EQ(CompareExact(X::FromDouble(0.0), X::FromDouble(-0.0)), 0);
  EXPECT_EQ(CompareExact(above, ninety), 1);
  EXPECT_EQ(CompareExact(ninety, above), -1);
  // With negative numbers the larger magnitude is the smaller value, so the order of the bits has
  // to be turned round.
  EXPECT_EQ(CompareExact(below, X::FromDouble(-90)), -1);
  EXPECT_EQ(CompareExact(X::FromDouble(-1), X::FromDouble(1)), -1);
  EXPECT_EQ(CompareExact(X::FromDouble(HUGE_VAL), ninety), 1);
}

}  // namespace
}  // namespace orvenna::text
