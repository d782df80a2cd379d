// The datapacket writer's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "Fixtures.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::datapacket {
namespace {

using namespace testing;
using recordset::ChangeLogEntry;
using recordset::StoredParam;

// The table is built in code, not read from the text, so an error that reader and writer share
// cannot hide here.
TEST(WriteXmlDatapacket, ExampleCategoriesComeOutByteForByte) {
  EXPECT_EQ(WriteXmlDatapacket(ExampleCategories()), kExampleText);
}

TEST(WriteXmlDatapacket, EmptyTableHasRowdataWithEndTag) {
  StoredTable t;
  t.columns = {MakeColumn("n", ColumnType::Int32)};
  // ROWDATA keeps a separate end tag even with no rows, whereas PARAMS, with no attributes, closes
  // itself.
  EXPECT_EQ(WriteXmlDatapacket(t),
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
            "<FIELDS><FIELD attrname=\"n\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
            "<ROWDATA></ROWDATA></DATAPACKET>");
}

// A plain encoder that shares no code with the writer, used to work out the expected blob text.
std::string Base64Of(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = 0;
    // The last group may have only one or two bytes.
    size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      // Missing bytes count as zero, so v always holds 24 bits and the shifts below stay the same
      // for a short group.
      v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    }
    // A group of n bytes gives n + 1 digits and is filled up with "=". For the single byte "a",
    // 0x61, v is 0x610000, the digits are numbers 24 and 16, and the result is "YQ==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// The text of the one row of a table of a memo and a blob column.
std::string RowText(std::string_view memo, std::string_view blob, PacketForm form) {
  StoredTable t;
  t.columns = {MakeColumn("m", ColumnType::Memo), MakeColumn("b", ColumnType::Blob)};
  AddRecord(t, [&](auto& b) {
    b.SetBytes(0, memo);
    b.SetBytes(1, blob);
  });
  std::string text = WriteXmlDatapacket(t, form);
  // The blank after ROW matters: without it the search would stop at the ROWDATA tag.
  size_t begin = text.find("<ROW ");
  return text.substr(begin, text.find("</ROWDATA>") - begin);
}

TEST(WriteXmlDatapacket, LongValuesComeOutAsShortOnesDo) {
  for (PacketForm form : {PacketForm::SingleByte, PacketForm::Utf8}) {
    // What each byte becomes, from values of one byte.
    std::vector<std::string> escaped(256);
    for (int c = 0; c < 256; ++c) {
      std::string row = RowText(std::string(1, static_cast<char>(c)), "", form);
      // The value starts after the 8 characters of <ROW m=" and runs up to the start of the b
      // attribute.
      escaped[c] = row.substr(8, row.find("\" b=\"") - 8);
    }
    // Lengths just below, at and just above 8192, and at and just above 12288, catch bytes lost or
    // doubled at a block edge. 8192 is not a multiple of 3, so an edge there also falls inside a
    // base64 group.
    for (size_t n : {8191u, 8192u, 8193u, 12288u, 12289u, 3u * 8192u + 5u, 100000u}) {
      std::string value(n, '\0');
      // 7919 is odd, so 256 bytes in a row take 256 different values. Adding n shifts the pattern,
      // so different bytes meet the edges at different lengths.
      for (size_t i = 0; i < n; ++i) value[i] = static_cast<char>((i * 7919 + n) % 256);
      std::string memo;
      for (unsigned char c : value) memo += escaped[c];
      EXPECT_EQ(RowText(value, value, form),
                "<ROW m=\"" + memo + "\" b=\"" + Base64Of(value) + "\"/>")
          << n << " bytes";
    }
  }
}

TEST(WriteXmlDatapacket, RowsLargerThanTheSampledOnesStillComeOutWhole) {
  // Most rows are much longer in the text than those sampled for its size.
  StoredTable t;
  t.columns = {MakeColumn("m", ColumnType::Memo)};
  std::string rows;
  for (int i = 0; i < 4000; ++i) {
    // One row in four takes 100 bytes of text for its value; the other three take 400, since "<"
    // becomes the four bytes of "&lt;".
    const bool plain = i % 4 == 0;
    AddRecord(t, [&](auto& b) { b.SetBytes(0, std::string(100, plain ? 'a' : '<')); });
    std::string value;
    for (int k = 0; k < 100; ++k) value += plain ? "a" : "&lt;";
    rows += "<ROW m=\"" + value + "\"/>";
  }
  EXPECT_EQ(WriteXmlDatapacket(t),
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
            "<FIELDS><FIELD attrname=\"m\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/></FIELDS>"
            "<PARAMS/></METADATA><ROWDATA>" +
                rows + "</ROWDATA></DATAPACKET>");
}

// A text large enough to be written in chunks on several threads: its rows in order, numbered
// on from chunk to chunk, the same given whole or piece by piece; the rows sampled for its
// size are much shorter than the others, so that the estimate falls short mid-way.
TEST(WriteXmlDatapacket, LargeTablesComeOutRowByRowInOrder) {
  constexpr int kRows = 40'000;
  StoredTable t;
  t.columns = {MakeColumn("id", ColumnType::Int32), MakeColumn("m", ColumnType::Memo)};
  std::string rows, numberedRows;
  for (int i = 0; i < kRows; ++i) {
    // One row in 16 has 0 to 6 letters, while the others have 300 to 304 "<" characters, at least
    // 1200 bytes once escaped. These 37500 long rows alone give 45 million bytes, which is above
    // the 40 MiB asserted below.
    const bool sampled = i % 16 == 0;
    const std::string value = sampled ? std::string(i % 7, 'a') : std::string(300 + i % 5, '<');
    AddRecord(t, [&](auto& b) {
      // The stored ids run down from 40000 to 1, so the numbered text, which counts up from 0,
      // cannot pass by simply repeating them.
      b.SetInt(0, kRows - i);
      b.SetBytes(1, value);
    });
    std::string escaped;
    for (char c : value) escaped += c == '<' ? "&lt;" : std::string(1, c);
    rows += "<ROW id=\"" + std::to_string(kRows - i) + "\" m=\"" + escaped + "\"/>";
    numberedRows += "<ROW id=\"" + std::to_string(i) + "\" m=\"" + escaped + "\"/>";
  }
  const std::string head =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
      "<FIELDS><FIELD attrname=\"id\" fieldtype=\"i4\"/><FIELD attrname=\"m\" "
      "fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/></FIELDS>";
  const std::string text = WriteXmlDatapacket(t);
  // Guards the test's purpose: a smaller text might not be split into chunks, and the checks below
  // would then show little.
  ASSERT_GT(text.size(), size_t{40} << 20);
  // EXPECT_TRUE keeps a mismatch from printing two texts of more than 40 MiB.
  EXPECT_TRUE(text == head + "<PARAMS/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>");
  std::string pieces;
  size_t count = 0;
  WriteXmlDatapacketTo(t, {}, [&](std::string_view piece) {
    pieces += piece;
    ++count;
  });
  EXPECT_TRUE(pieces == text);
  // More than two pieces means the sink was handed the text in parts rather than whole.
  EXPECT_GT(count, size_t{2});
  // Numbering replaces the id values in the output and records the next free number: the last row
  // gets 39999, so AUTOINCVALUE is 40000.
  EXPECT_TRUE(WriteNumberedXmlDatapacket(t, "id") ==
              head + "<PARAMS AUTOINCVALUE=\"" + std::to_string(kRows) +
                  "\"/></METADATA><ROWDATA>" + numberedRows + "</ROWDATA></DATAPACKET>");
}

// A sink that fails while a large text is made on several threads: the failure is raised as
// it was thrown, and no thread is left waiting for chunks that will never be given.
TEST(WriteXmlDatapacket, ASinkThatFailsStopsEveryThread) {
  StoredTable t;
  t.columns = {MakeColumn("id", ColumnType::Int32), MakeColumn("name", ColumnType::String, 80)};
  // More chunks than the threads may keep ahead of the one given, on any number of cores.
  const int rows = static_cast<int>(16384 * (2 * text::ThreadCount() + 8));
  for (int i = 0; i < rows; ++i) {
    AddRecord(t, [&](auto& b) {
      b.SetInt(0, i);
      b.SetBytes(1, "a name long enough for the text to be made on several threads");
    });
  }
  // Fails at the first, second, sixth and twenty-first piece, so the stop falls both at the very
  // start and once the threads are well under way.
  for (const size_t failing : {size_t{0}, size_t{1}, size_t{5}, size_t{20}}) {
    SCOPED_TRACE(failing);
    // The time bound turns a thread left waiting into a failed test instead of a run that never
    // ends.
    EXPECT_EQ(testsupport::RunBounded(
                  [&] {
                    size_t pieces = 0;
                    try {
                      WriteXmlDatapacketTo(t, {}, [&](std::string_view) {
                        // The count is compared before it goes up, so 0 means the very first
                        // piece.
                        if (pieces++ == failing) throw std::runtime_error("no room");
                      });
                    } catch (const std::runtime_error& e) {
                      return std::string(e.what());
                    }
                    // Reached only if the sink's exception was lost, and then the comparison with
                    // "no room" fails.
                    return std::string("written");
                  },
                  {.memoryBytes = size_t{16} << 30, .seconds = 60}),
              "no room");
  }
}

// The cases sit on both sides of each switch: 0.0001 stays fixed but 0.00001 turns exponential,
// and 1234567890123456 stays fixed but 1e16 does not. Sixteen digits turn 0.30000000000000004 into
// 0.3. The largest double would become 1.797693134862316e+308, which is out of range, so it keeps
// a seventeenth digit. Negative zero loses its sign.
TEST(FormatFloat, SixteenSignificantDigitsFixedOrExponential) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {30, "30"},
      {30.5, "30.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e16, "1e+16"},
      {0.1 + 0.2, "0.3"},
      // Sixteen digits would round past the largest double.
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {1.7976931348623155e308, "1.7976931348623155e+308"},
      {1.797693134862315e308, "1.797693134862315e+308"},
      {37.6173, "37.6173"},
      {1234567890123456, "1234567890123456"},
      {1.2345678901234567e17, "1.234567890123457e+17"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "0"},
      {1e-300, "1e-300"},
      {123456.789e-10, "1.23456789e-05"},
      {0.000123, "0.000123"},
      {std::numeric_limits<double>::infinity(), "+INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "+NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
}

TEST(FormatFloat, TheLargestFloatsReadBack) {
  const std::string text =
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"f\" fieldtype=\"r8\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW f=\"1.7976931348623157e+308\"/>"
      "<ROW f=\"-1.7976931348623157e+308\"/></ROWDATA></DATAPACKET>";
  // Read, written and read again, so the second read works on the writer's own digits rather than
  // on the text above.
  StoredTable again = ReadXmlDatapacket(WriteXmlDatapacket(ReadXmlDatapacket(text)));
  ASSERT_EQ(again.records.size(), 2u);
  // An exact comparison is right here: one digit rounded up would be out of range, and one rounded
  // down would give a smaller double.
  EXPECT_EQ(again.records[0].values.Float(again.Layout(), 0), std::numeric_limits<double>::max());
  EXPECT_EQ(again.records[1].values.Float(again.Layout(), 0), -std::numeric_limits<double>::max());
}

// The digits and value of a float text against the library's correctly rounded 16 digits.
TEST(FormatFloat, AgreesWithTheLibrarysRoundingEverywhere) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(1, 10);
  std::vector<double> values = {
      9.9999999999999995, 0.99999999999999995e-5, 1e-5,   1e35,
      4503599627370496.5, 0.30000000000000004,    5e-324, 1.7976931348623157e308};
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double any;
    // Random bits read as a double reach the whole range of exponents, tiny subnormal values
    // included; infinities and NaNs are dropped because they have no digits to compare.
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
    // Adds values from about 1e-10 up to 1e40, where the change between fixed and exponential form
    // lies, since random bits seldom land there.
    values.push_back(unit(rng) * std::pow(10.0, static_cast<int>(rng() % 50) - 10));
  }
  for (double v : values) {
    char sci[40];
    // Fifteen digits after the point and one before it make sixteen.
    auto end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 15).ptr;
    double sixteen = 0;
    // Rounding to sixteen digits can pass the largest double. The expected text is then the
    // shortest one that reads back exactly, as in the table of cases above.
    if (std::from_chars(sci, end, sixteen).ec == std::errc::result_out_of_range) {
      end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    }
    std::string text = FormatFloat(v);
    std::string digits, expected;
    // Stops at the "e" so that the exponent's digits do not mix with the number's.
    for (char c : text.substr(0, text.find('e'))) {
      // Skips zeros ahead of the first other digit, so "0.000123" gives "123", just as its
      // scientific form does once trailing zeros are dropped.
      if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    for (const char* p = sci; p < end && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') expected += *p;
    }
    while (expected.size() > 1 && expected.back() == '0') expected.pop_back();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Digits alone say nothing of the size, as 30.5 and 3.05 share theirs, so both texts are also
    // read back and compared as values.
    double a = 0, b = 0;
    std::from_chars(text.data(), text.data() + text.size(), a);
    std::from_chars(sci, end, b);
    ASSERT_EQ(digits, expected) << text << " " << sci;
    ASSERT_EQ(a, b) << text << " " << sci;
  }
}

}  // namespace
}  // namespace orvenna::datapacket
