// The datapacket reader: every form it takes and every fault it reports.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>

#include "Fixtures.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Files.h"

namespace orvenna::datapacket {
namespace {

using namespace testing;
using recordset::ChangeLogEntry;
using recordset::RecordLayout;

// One column of every kind the catalogue uses.
const std::string kKindsHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"i\" fieldtype=\"i4\"/><FIELD attrname=\"s\" fieldtype=\"i2\"/>"
    "<FIELD attrname=\"f\" fieldtype=\"r8\"/><FIELD attrname=\"b\" fieldtype=\"boolean\"/>"
    "<FIELD attrname=\"t\" fieldtype=\"string\" WIDTH=\"5\"/>"
    "<FIELD attrname=\"m\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
    "<FIELD attrname=\"x\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA>";
// The positions follow the order of the FIELD elements in kKindsHead, so a column added there
// needs its name at the same place here.
enum Col { kI, kS, kF, kB, kT, kM, kX };

// Puts the attributes into a single row below kKindsHead, so the result has exactly one record and
// the tests can use records[0].
StoredTable ReadRow(const std::string& attributes) {
  return ReadXmlDatapacket(kKindsHead + "<ROW " + attributes + "/></ROWDATA></DATAPACKET>");
}

// The same bytes once written, read and written again.
void ExpectStable(const std::string& text) {
  // The given text may be spelled in ways the writer never uses, so it is not itself the
  // yardstick. The first writing settles the spelling, and the second must repeat it byte for
  // byte.
  std::string first = WriteXmlDatapacket(ReadXmlDatapacket(text));
  EXPECT_EQ(WriteXmlDatapacket(ReadXmlDatapacket(first)), first);
}

TEST(ReadXmlDatapacket, ExampleGivesItsColumnsRecordsAndCounter) {
  StoredTable t = ReadXmlDatapacket(kExampleText);
  EXPECT_EQ(t.columns, CategoryColumns());
  EXPECT_EQ(t.autoIncValue, 3);
  EXPECT_TRUE(t.changeLog.empty());
  ASSERT_EQ(t.records.size(), 2u);
  RecordLayout l = t.Layout();
  const auto& lakes = t.records[1].values;
  EXPECT_EQ(t.records[0].values.Bytes(l, 1), "Fuel & food");
  EXPECT_EQ(lakes.Int(l, 0), 2);
  // "FALSE" is a stored value, so it reads false and is not null. The scales have no attribute in
  // this row and are null instead.
  EXPECT_FALSE(lakes.Bool(l, 2));
  EXPECT_FALSE(lakes.IsNull(l, 2));
  EXPECT_TRUE(lakes.IsNull(l, 3));
  EXPECT_TRUE(lakes.IsNull(l, 4));
  // The example is spelled just as the writer spells it, so here the round trip must give back the
  // very same text.
  EXPECT_EQ(WriteXmlDatapacket(t), kExampleText);
}

TEST(ReadXmlDatapacket, BadTextsGiveTheirMessages) {
  // Leaves METADATA open so that a case can put PARAMS in before closing it. Many cases also begin
  // with METADATA and no DATAPACKET around it, which the reader accepts, so only the intended
  // fault can cause the error.
  const std::string fields = "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS>";
  // Texts with a zero byte inside are built with their length, such as 22 for the declaration,
  // because a string made from a plain literal would end at that byte.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty", "", "Mismatch in datapacket."},
      {"not markup", "  hello", "Mismatch in datapacket."},
      {"wrong first element", "<PACKET>" + fields + "</METADATA></PACKET>",
       "Mismatch in datapacket."},
      {"wrong first child", "<DATAPACKET><FOO/>" + fields + "</METADATA></DATAPACKET>",
       "Mismatch in datapacket."},
      {"METADATA without FIELDS first",
       "<DATAPACKET><METADATA><PARAMS/><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS>"
       "</METADATA></DATAPACKET>",
       "Mismatch in datapacket."},
      {"FIELDS without FIELD", "<METADATA><FIELDS></FIELDS></METADATA>", "Mismatch in datapacket."},
      {"FIELD without attrname", "<METADATA><FIELDS><FIELD fieldtype=\"i4\"/></FIELDS></METADATA>",
       "Mismatch in datapacket."},
      {"PARAM without Value", fields + "<PARAMS><PARAM Name=\"X\"/></PARAMS></METADATA>",
       "Mismatch in datapacket."},
      {"tags that do not match", fields + "</METADATA><ROWDATA></ROWS>", "Mismatch in datapacket."},
      {"unclosed element", fields + "</METADATA><ROWDATA>", "Mismatch in datapacket."},
      {"raw > in a value", fields + "</METADATA><ROWDATA><ROW a=\"1>2\"/></ROWDATA>",
       "Mismatch in datapacket."},
      {"tab after an element name", fields + "</METADATA><ROWDATA><ROW\ta=\"1\"/></ROWDATA>",
       "Mismatch in datapacket."},
      {"zero byte in the declaration",
       std::string("<?xml version=\"1.0\"\0?>", 22) + fields + "</METADATA>",
       "Mismatch in datapacket."},
      {"unterminated declaration", "<?xml version=\"1.0\"" + fields, "Mismatch in datapacket."},
      {"no meta data", "<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>",
       "Datapacket contains no meta data."},
      {"missing fieldtype", "<METADATA><FIELDS><FIELD attrname=\"a\"/></FIELDS></METADATA>",
       "Invalid field type."},
      {"unknown fieldtype",
       "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i9\"/></FIELDS></METADATA>",
       "Invalid field type."},
      {"type the catalogue never uses",
       "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"dateTime\"/></FIELDS></METADATA>",
       "Invalid field type."},
      {"string without WIDTH",
       "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"string\"/></FIELDS></METADATA>",
       "Invalid parameter."},
      {"bin.hex without SUBTYPE or WIDTH",
       "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"bin.hex\"/></FIELDS></METADATA>",
       "Invalid parameter."},
      {"binary datapacket", std::string("\x96\x19\xE0\xBD\x01\x00\x03\x00rest", 12),
       "Binary datapackets are not supported."},
      {"other binary signature", std::string("\xCD\xAB\x00\x00", 4),
       "Binary datapackets are not supported."},
  };
  for (const auto& c : cases) {
    try {
      ReadXmlDatapacket(c.text);
      // A read that succeeds gets here and would otherwise pass unnoticed; `what` tells which case
      // it was.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DatapacketError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

// Each text marks with '|' the byte where the reader stops; the mark is not part of the text.
TEST(ReadXmlDatapacket, ErrorsTellWhereTheReaderStopped) {
  const std::string head =
      "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n<METADATA>"
      "<FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS></METADATA>\r\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", "|"},
      {"not markup", "\n\n  |hello"},
      {"text between elements", head + "<ROWDATA>\n|x</ROWDATA></DATAPACKET>"},
      {"raw > in a value", head + "<ROWDATA><ROW a=\"1|>2\"/></ROWDATA></DATAPACKET>"},
      {"unterminated value", head + "<ROWDATA><ROW a=\"12|"},
      {"tags that do not match", head + "<ROWDATA>\n|</ROWS>"},
      {"unclosed element", head + "<ROWDATA>\n\n|"},
      {"unterminated declaration", "<?xml version=\"1.0\"\n<DATAPACKET>|"},
      {"zero byte in the declaration", std::string("<?xml version=\"1.0\"|\0?>", 23)},
      {"bad field of several lines",
       "<DATAPACKET><METADATA>\n<FIELDS>\n  |<FIELD attrname=\"a\"\n fieldtype=\"i9\">\n"
       "</FIELD></FIELDS></METADATA></DATAPACKET>"},
      {"rows before meta data", "<DATAPACKET>\n|<ROWDATA>\n</ROWDATA></DATAPACKET>"},
      {"no meta data at all", "<DATAPACKET>\n</DATAPACKET>\n|"},
      {"UTF-8 text: offsets count the file's bytes",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET><METADATA><FIELDS>"
       "<FIELD attrname=\"\xD0\xB8\xD0\xBC\xD1\x8F\" fieldtype=\"i4\"/></FIELDS></METADATA>\n"
       "<ROWDATA><ROW \xD0\xB8\xD0\xBC\xD1\x8F=\"\xE2\x82\xAC|>\"/></ROWDATA></DATAPACKET>"},
      {"byte order mark and a malformed byte",
       "\xEF\xBB\xBF<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
       "</FIELDS></METADATA><ROWDATA><ROW a=\"\xFF\xD0\xB8\"/><ROW>|</ROWDATA>\n"},
      {"binary datapacket", std::string("|\x96\x19\xE0\xBD\x01\x00\x03\x00rest", 13)},
  };
  for (const auto& c : cases) {
    const size_t mark = c.text.find('|');
    ASSERT_NE(mark, std::string::npos) << c.what;
    std::string text = c.text;
    // With the mark gone, its old index is the offset of the byte that followed it, or the text's
    // length when it stood at the end.
    text.erase(mark, 1);
    const text::FilePosition expected{
        1 + static_cast<size_t>(std::count(text.begin(), text.begin() + mark, '\n')), mark};
    try {
      ReadXmlDatapacket(text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DatapacketError& e) {
      // Asserted first because the two lines below dereference the optional.
      ASSERT_TRUE(e.Position()) << c.what;
      EXPECT_EQ(e.Position()->line, expected.line) << c.what;
      EXPECT_EQ(e.Position()->offset, expected.offset) << c.what;
    }
  }
}

TEST(ReadXmlDatapacket, SixtyThreeOpenElementsAreTheLimit) {
  // DATAPACKET and ROWDATA are already two open elements, so the loops start at 2: nested(63) adds
  // 61 X elements, and nested(64) one more than the reader takes.
  auto nested = [](int depth) {
    std::string s =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS>"
        "</METADATA><ROWDATA>";
    for (int i = 2; i < depth; ++i) s += "<X>";
    for (int i = 2; i < depth; ++i) s += "</X>";
    return s + "</ROWDATA></DATAPACKET>";
  };
  EXPECT_NO_THROW(ReadXmlDatapacket(nested(63)));
  EXPECT_THROW(ReadXmlDatapacket(nested(64)), DatapacketError);
}

TEST(ReadXmlDatapacket, NumbersNeedADigitBeforeAnyLetter) {
  // Leading digits count and the rest is dropped; a text without any before its first letter
  // leaves the value null. 4294967297 is 2^32 + 1 and keeps its low 32 bits, which gives 1.
  struct Case {
    const char* text;
    bool present;
    int32_t value;
  } ints[] = {{"12abc", true, 12},
              {"abc", false, 0},
              {"-", false, 0},
              {" +7", true, 7},
              {"-2147483648", true, INT32_MIN},
              {"4294967297", true, 1},
              {"", false, 0},
              {"x1", false, 0}};
  for (const auto& c : ints) {
    StoredTable t = ReadRow(std::string("i=\"") + c.text + "\" s=\"" + c.text + "\"");
    RecordLayout l = t.Layout();
    const auto& r = t.records[0].values;
    EXPECT_EQ(!r.IsNull(l, kI), c.present) << c.text;
    // Null cases are compared too: reading the number of a null value gives 0.
    EXPECT_EQ(r.Int(l, kI), c.value) << c.text;
  }
  // A 16-bit column keeps the low-order 16 bits.
  StoredTable t = ReadRow("s=\"65537\"");
  // 65537 is 2^16 + 1, so 1 is left.
  EXPECT_EQ(t.records[0].values.Int(t.Layout(), kS), 1);
}

TEST(ReadXmlDatapacket, FloatTexts) {
  // There are three outcomes: a number, whatever follows it; null for a text that begins with a
  // letter, with or without a sign; and a present 0 for texts such as "$5" or "- 5", where no
  // letter comes first but no number can be read either.
  struct Case {
    const char* text;
    bool present;
    double value;
  } cases[] = {{"0.3", true, 0.3},    {"30.5", true, 30.5},  {"1e-05", true, 1e-05},
               {"1E+16", true, 1e16}, {"-2.5x", true, -2.5}, {"+INF", false, 0},
               {"-NAN", false, 0},    {"abc", false, 0},     {".5", true, 0.5},
               {"$5", true, 0},       {"- 5", true, 0},      {"+-1", true, 0}};
  for (const auto& c : cases) {
    StoredTable t = ReadRow(std::string("f=\"") + c.text + "\"");
    RecordLayout l = t.Layout();
    EXPECT_EQ(!t.records[0].values.IsNull(l, kF), c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(t.records[0].values.Float(l, kF), c.value) << c.text;
    }
  }
}

// Every decimal text reads as the library's correctly rounded conversion of its digits gives
// it, bit for bit, the sign applied after: texts a double holds exactly or nearly, long ones,
// exponents, the smallest and largest doubles and the seeds of the reader's fuzzing among
// many random ones. The integers of the same texts keep their low 32 bits.
TEST(ReadXmlDatapacket, NumbersReadAsTheLibraryConvertsThem) {
  // Picked for the edges. 9007199254740992 is 2^53, and the integer after it is the first that a
  // double cannot hold. A 1 with 308 zeros still fits, with 309 it is too large, and the text with
  // 400 zeros after the point is too small.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.0",
                                    "-0.0",
                                    "5.",
                                    "-5.",
                                    "1.7976931348623157e+308",
                                    "-1.7976931348623157e308",
                                    "0.30000000000000004",
                                    "4.9406564584124654e-324",
                                    "2.2250738585072014e-308",
                                    "1e+16",
                                    "37.6173",
                                    "30.28143265312537",
                                    "59.72581798862666",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "9007199254740991.5",
                                    "900719925474099.25",
                                    "1234567890123456789",
                                    "12345678901234567890",
                                    "0.0000000000000000000001",
                                    "0.00000000000000000000001",
                                    "123.4567890123456789012",
                                    "1.5e",
                                    "2.5E3x",
                                    "7.25.5",
                                    "1" + std::string(308, '0'),
                                    "1" + std::string(309, '0'),
                                    "0." + std::string(400, '0') + "1",
                                    "00000000000000000000000000012.5",
                                    "4294967297",
                                    "-2147483649",
                                    "18446744073709551617"};
  // The seed is fixed, so a failing text comes up again on the next run with the same library.
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> degrees(-180, 180);
  std::uniform_int_distribution<int> precision(0, 17);
  std::uniform_int_distribution<int> decimals(0, 24);
  // The longest text is a number near the largest double printed with "%.*f": a sign, 309 digits,
  // the point and up to 24 decimals, 335 characters in all.
  char buf[512];
  for (int i = 0; i < 20000; ++i) {
    double v = degrees(rng);
    // Scales the value by a power of two from -60 to 59, for numbers well outside the range of
    // degrees.
    if (i % 4 == 1) v = std::ldexp(v, static_cast<int>(rng() % 120) - 60);
    // Takes 64 random bits and clears a random choice of the exponent bits. The values spread over
    // the whole range, and the all-ones exponent of infinities and NaNs becomes rare; the next
    // line skips those that remain.
    if (i % 4 == 2) v = std::bit_cast<double>(rng() & ~(uint64_t{0x7FF} << 52 & rng()));
    if (!std::isfinite(v)) continue;
    std::snprintf(buf, sizeof buf, "%.*g", precision(rng), v);
    texts.push_back(buf);
    std::snprintf(buf, sizeof buf, "%.*f", decimals(rng), v);
    texts.push_back(buf);
    // Nineteen or twenty digits with the point anywhere.
    std::string digits = std::to_string(rng() % 10'000'000'000'000'000'000u);
    // The position can be anywhere from the front to behind the last digit. A point at the very
    // front gets a 0 before it, so ".123" becomes "0.123".
    digits.insert(rng() % (digits.size() + 1), ".");
    if (digits.front() == '.') digits.insert(0, "0");
    texts.push_back(digits);
  }

  std::string packet = kKindsHead;
  // Every text goes into both a float and an integer column of one large packet, so one read
  // covers them all and row i belongs to texts[i].
  for (const std::string& t : texts) packet += "<ROW f=\"" + t + "\" i=\"" + t + "\"/>";
  packet += "</ROWDATA></DATAPACKET>";
  const StoredTable table = ReadXmlDatapacket(packet);
  ASSERT_EQ(table.records.size(), texts.size());
  const RecordLayout l = table.Layout();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    // Used as a number further down: it is 1 when the text starts with a minus and so skips that
    // character, otherwise 0.
    const bool minus = t.front() == '-';
    // The library's conversion works on the text without its sign, and the sign is put on
    // afterwards, so "-0" is expected as negative zero.
    double expected = 0;
    // Beyond the doubles' range in either direction the value is left out.
    const bool inRange = std::from_chars(t.data() + minus, t.data() + t.size(), expected).ec !=
                         std::errc::result_out_of_range;
    if (minus) expected = -expected;
    const auto& r = table.records[i].values;
    ASSERT_EQ(r.IsNull(l, kF), !inRange) << t;
    // The bits are compared because == takes 0.0 and -0.0 for equal and would also hide a lost
    // sign.
    EXPECT_EQ(std::bit_cast<uint64_t>(r.Float(l, kF)), std::bit_cast<uint64_t>(expected)) << t;
    // Unsigned arithmetic wraps at 2^32, which keeps just the low 32 bits however long the text
    // is: "4294967297" ends at 1.
    uint32_t low = 0;
    // Stops at the first character that is no digit, so "30.28143265312537" gives 30 and "1e+16"
    // gives 1: the integer column knows no exponents.
    for (size_t j = minus; j < t.size() && t[j] >= '0' && t[j] <= '9'; ++j) {
      low = low * 10 + static_cast<uint32_t>(t[j] - '0');
    }
    // The negation is also done unsigned, which is defined for every value. For "-2147483649" it
    // gives 2147483647.
    EXPECT_EQ(r.Int(l, kI), static_cast<int32_t>(minus ? 0u - low : low)) << t;
  }
}

TEST(ReadXmlDatapacket, BooleansTextsMemosAndBlobs) {
  // Returns the layout along with the values, because every accessor needs it to find its column.
  auto read = [](const std::string& attrs) {
    StoredTable t = ReadRow(attrs);
    return std::make_pair(t.Layout(), std::move(t.records[0].values));
  };
  {
    // A text that is not a form of "true" is a stored false, not a null.
    auto [l, r] = read("b=\"yes\"");
    EXPECT_FALSE(r.IsNull(l, kB));
    EXPECT_FALSE(r.Bool(l, kB));
  }
  // Lower case counts as well as the "TRUE" that the writer uses.
  EXPECT_TRUE(read("b=\"true\"").second.Bool(read("b=\"true\"").first, kB));
  // An empty boolean is null, unlike the empty string and memo below.
  EXPECT_TRUE(read("b=\"\"").second.IsNull(read("b=\"\"").first, kB));
  {
    auto [l, r] = read("t=\"\" m=\"\"");
    EXPECT_FALSE(r.IsNull(l, kT));
    EXPECT_EQ(r.Bytes(l, kT), "");
    // An empty memo comes back as one zero byte, which keeps it apart from a missing one; an empty
    // string column is simply empty.
    EXPECT_EQ(r.Bytes(l, kM), std::string_view("\0", 1));
  }
  {
    auto [l, r] = read("t=\"abcdefgh\" m=\"first&#013;&#010;second\"");
    // WIDTH="5" cuts the string to its first five bytes. The memo has no width and keeps its whole
    // text.
    EXPECT_EQ(r.Bytes(l, kT), "abcde");
    EXPECT_EQ(r.Bytes(l, kM), "first\r\nsecond");
  }
  {
    auto [l, r] = read("i=\"1\"");
    EXPECT_TRUE(r.IsNull(l, kT));
    EXPECT_TRUE(r.IsNull(l, kM));
    EXPECT_TRUE(r.IsNull(l, kX));
  }
  // 120 bytes: 160 base64 characters, once in one run, once in lines of 76.
  std::string bytes;
  // The cast keeps the low eight bits, so the 120 bytes run over both halves of the byte range and
  // include zero.
  for (int i = 0; i < 120; ++i) bytes += static_cast<char>(i * 7);
  StoredTable t;
  t.columns = {MakeColumn("x", ColumnType::Blob, 0, "Binary")};
  AddRecord(t, [&](auto& b) { b.SetBytes(0, bytes); });
  std::string text = WriteXmlDatapacket(t);
  // The first x=" in the text is the row's attribute, since the column's own FIELD has
  // attrname="x". Three characters on, the value begins.
  size_t start = text.find("x=\"") + 3;
  std::string lines = text;
  // The breaks go in from the back, so the earlier positions still hold. 152 is twice 76, which
  // leaves lines of 76, 76 and 8 characters.
  lines.insert(start + 152, "\r\n");
  lines.insert(start + 76, "\r\n");
  lines.insert(start, "\n ");
  for (const auto& s : {text, lines}) {
    StoredTable back = ReadXmlDatapacket(s);
    EXPECT_EQ(back.records[0].values.Bytes(back.Layout(), 0), bytes);
  }
}

TEST(ReadXmlDatapacket, Base64SkipsLineBreaksAndStopsAtPadding) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string all;  // the 48 bytes whose base64 is the alphabet in order
  for (int i = 0; i < 64; i += 4) {
    // Four values of six bits make 24 bits, or three bytes. For i = 0 the values 0, 1, 2 and 3
    // give 0x001083, the bytes 00 10 83 behind "ABCD".
    uint32_t v = i << 18 | (i + 1) << 12 | (i + 2) << 6 | (i + 3);
    all += {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  }
  // "QQ==QUJD" gives only "A": the first padding ends the value, even when complete groups follow.
  // Line breaks and blanks count for nothing, wherever they cut a group of four.
  struct Case {
    std::string base64;
    std::string bytes;
  } cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QQ==QUJD", "A"},
      {alphabet, all},
      {"\r\n " + alphabet.substr(0, 10) + "\n" + alphabet.substr(10), all},
      {alphabet + alphabet.substr(0, 4) + "=", all + all.substr(0, 3)},
  };
  for (const auto& c : cases) {
    StoredTable t = ReadRow("x=\"" + c.base64 + "\"");
    EXPECT_EQ(t.records[0].values.Bytes(t.Layout(), kX), c.bytes) << c.base64;
  }
}

TEST(ReadXmlDatapacket, UnescapingLooksAtTheFirstLetterOnly) {
  // A reference is recognised by its start but takes up its full usual length. "&lxyz" drops four
  // characters as "&lt;" would and leaves "z", and "&apXYZw" drops six as "&apos;" would. Numbers
  // keep their low byte, so 321 becomes 65, an "A". Without a closing semicolon a numeric
  // reference stays as written.
  struct Case {
    const char* escaped;
    std::string text;
  } cases[] = {
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"&#013;&#xD;&#xa;&#321;", "\r\r\nA"},
      {"&lxyz", "<z"},
      {"&ab", "&"},
      {"&apXYZw", "'w"},
      {"&zz & &", "&zz & &"},
      {"&#65", "&#65"},
      // References on either side of sixteen-byte steps, and one cut short by the value's end.
      {"0123456789abcde&lt;0123456789abcdef", "0123456789abcde<0123456789abcdef"},
      {"0123456789abcdef&#x41;&quot;", "0123456789abcdefA\""},
      {"&amp;0123456789abcdef0123456789abcdef", "&0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdef&ap", "0123456789abcdef0123456789abcdef'"},
      {"&#00000000065;x&#x;", std::string("Ax\0", 3)},
  };
  for (const auto& c : cases) {
    // The memo column is used because it has no width that would cut the longer texts.
    StoredTable t = ReadRow(std::string("m=\"") + c.escaped + "\"");
    EXPECT_EQ(t.records[0].values.Bytes(t.Layout(), kM), c.text) << c.escaped;
  }
}

TEST(ReadXmlDatapacket, TextOfADomSerialiserReadsLikeTheWritersOwn) {
  // Both texts describe the same table, so once read and written they must match. The second one
  // differs in attribute order, blanks, comments, a hexadecimal reference, an unknown attribute
  // and empty elements with end tags. It also leaves out readonly, which the Autoinc subtype
  // supplies.
  std::string own = WriteXmlDatapacket(ExampleCategories());
  std::string dom =
      "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\r\n"
      "<DATAPACKET Version=\"2.0\">\r\n\t<METADATA>\r\n\t\t<FIELDS>\r\n"
      "\t\t\t<FIELD attrname=\"id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>\r\n"
      "\t\t\t<FIELD fieldtype=\"string\" attrname=\"name\" WIDTH=\"256\"/>\r\n"
      "\t\t\t<FIELD attrname=\"visible\" fieldtype=\"boolean\"/>\r\n"
      "\t\t\t<FIELD attrname=\"AfterScale\" fieldtype=\"i2\"/>\r\n"
      "\t\t\t<FIELD attrname=\"BeforeScale\" fieldtype=\"i2\"></FIELD>\r\n"
      "\t\t</FIELDS>\r\n\t\t<!-- parameters -->\r\n\t\t<?note kept out?>\r\n\t\t<PARAMS "
      "AUTOINCVALUE=\"3\"/>\r\n"
      "\t</METADATA>\r\n\t<ROWDATA>\r\n"
      "\t\t<ROW name=\"Fuel &#x26; food\" id=\"1\" visible=\"TRUE\" AfterScale=\"3\" "
      "BeforeScale=\"19\" other=\"9\"/>\r\n"
      "\t\t<ROW id=\"2\" name=\"Lakes\" visible=\"FALSE\"></ROW>\r\n"
      "\t</ROWDATA>\r\n</DATAPACKET>\r\n";
  EXPECT_EQ(WriteXmlDatapacket(ReadXmlDatapacket(dom)), own);
}

// The renumbering path: the writer's text under a windows-1251 declaration, through
// libxml2's parser and serialiser, back into the reader.
TEST(ReadXmlDatapacket, Libxml2SerialisationReadsLikeTheWritersOwn) {
  StoredTable t;
  t.columns = {MakeColumn("id", ColumnType::Int32, 0, "Autoinc", recordset::kAttrReadOnly),
               MakeColumn("name", ColumnType::String, 255),
               MakeColumn("descr", ColumnType::Memo, 0, "Text"),
               MakeColumn("lonlatarr", ColumnType::Blob, 0, "Binary"),
               MakeColumn("lonL", ColumnType::Float64)};
  t.autoIncValue = 9;
  // The values cover what a serialiser may spell differently: code page letters, markup
  // characters, line ends, a tab and a backslash. The blob is built with its length of 13 because
  // it starts with a zero byte.
  AddRecord(t, [](auto& b) {
    b.SetInt(0, 7);
    b.SetBytes(1, "\xCF\xE8\xF0\xF1 <1> & \"2\" 'x'");
    b.SetBytes(2, "first\r\nsecond\tC:\\marks\\ > end");
    b.SetBytes(3, std::string("\x00\x01\xFF\x80 geometry", 13));
    b.SetFloat(4, 37.6173);
  });
  // Only the id is set, so the other columns must stay null all the way through.
  AddRecord(t, [](auto& b) { b.SetInt(0, 8); });
  std::string own = WriteXmlDatapacket(t);
  std::string text = own;
  const std::string plain = "<?xml version=\"1.0\" standalone=\"yes\"?>";
  // Without a declared encoding libxml2 takes the text for UTF-8 and would refuse the code page
  // letters. The replacement goes by length, so `plain` has to be exactly what the writer puts
  // first.
  text.replace(0, plain.size(),
               "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>");
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
  ASSERT_NE(doc, nullptr);
  xmlChar* out = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(doc, &out, &length, "windows-1251");
  // Copies the bytes before the buffer is freed. libxml2 allocated it, so xmlFree releases it, and
  // the document is freed separately.
  std::string serialised(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  xmlFree(out);
  xmlFreeDoc(doc);
  // If both spellings were the same, the comparison below would say nothing about reading another
  // writer's text.
  ASSERT_NE(serialised, text) << "the serialiser spells the text its own way";
  EXPECT_EQ(WriteXmlDatapacket(ReadXmlDatapacket(serialised)), own);
}

TEST(ReadXmlDatapacket, Utf8TextsBecomeCodePageBytes) {
  // Reads a one-column table whose only row holds `value`, after a prefix that decides how the
  // bytes are taken. The result is copied into a string because the table ends with the call.
  auto nameOf = [](const std::string& prefix, const std::string& value) {
    StoredTable t = ReadXmlDatapacket(prefix +
                                      "<METADATA><FIELDS><FIELD attrname=\"n\" "
                                      "fieldtype=\"string\" WIDTH=\"20\"/></FIELDS></METADATA>"
                                      "<ROWDATA><ROW n=\"" +
                                      value + "\"/></ROWDATA>");
    return std::string(t.records[0].values.Bytes(t.Layout(), 0));
  };
  const std::string utf8Decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  // "Пирс" in UTF-8 and in Windows-1251; U+4E2D has no byte in the code page.
  const std::string pier = "\xD0\x9F\xD0\xB8\xD1\x80\xD1\x81";
  EXPECT_EQ(nameOf(utf8Decl, pier), "\xCF\xE8\xF0\xF1");
  // A character without a byte in the code page becomes one question mark, not one for each of its
  // three UTF-8 bytes.
  EXPECT_EQ(nameOf(utf8Decl, "\xE4\xB8\xAD"), "?");
  // Not well-formed: the bytes stay as they are.
  EXPECT_EQ(nameOf(utf8Decl, "\xCF\xE8"), "\xCF\xE8");
  // Another encoding: the bytes stay as they are.
  EXPECT_EQ(nameOf("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", pier), pier);
  // A byte-order mark makes the text UTF-8 whatever it holds; a stray byte becomes a space.
  EXPECT_EQ(nameOf("\xEF\xBB\xBF", pier + "\xFF"), "\xCF\xE8\xF0\xF1 ");
}

TEST(ReadXmlDatapacket, ChangeLogStatesAndVacatedSlotsTravel) {
  StoredTable t = ExampleCategories();
  AddRecord(
      t,
      [](auto& b) {
        b.SetInt(0, 1);
        b.SetBytes(1, "Fuel");
      },
      recordset::kStateModified);
  // The first record is now the old version of the category that the added one replaces. Both have
  // id 1, and only the state tells which one counts.
  t.records[0].state = recordset::kStateSuperseded;
  // A vacated slot has no values, only a state; it is written as a row with nothing but RowState.
  t.records.push_back({recordset::kStateDiscarded, {}});
  // Record numbers in the log count from 1: record 3, the changed "Fuel", stands for record 1.
  t.changeLog = {{3, 1, recordset::kChangeModify}};
  std::string text = WriteXmlDatapacket(t);
  EXPECT_NE(text.find("<PARAMS CHANGE_LOG=\"3 1 8\" AUTOINCVALUE=\"3\"/>"), std::string::npos);
  EXPECT_NE(text.find("<ROW RowState=\"1\" id=\"1\""), std::string::npos);
  EXPECT_NE(text.find("<ROW RowState=\"8\" id=\"1\" name=\"Fuel\"/><ROW RowState=\"32\"/>"),
            std::string::npos);
  StoredTable back = ReadXmlDatapacket(text);
  EXPECT_EQ(back.changeLog, t.changeLog);
  // All four slots must come back, dead ones included, because the numbers in the change log refer
  // to places in this list.
  ASSERT_EQ(back.records.size(), 4u);
  EXPECT_EQ(back.records[0].state, recordset::kStateSuperseded);
  EXPECT_EQ(back.records[3].state, recordset::kStateDiscarded);
  EXPECT_EQ(WriteXmlDatapacket(back), text);

  // Without a change log only live records are written, in the order given.
  t.changeLog.clear();
  // These numbers count from 1 too: 3 is the changed "Fuel" and 2 is "Lakes", so the later record
  // is written first.
  std::vector<int> order = {3, 2};
  std::string live = WriteXmlDatapacket(t, PacketForm::SingleByte, &order);
  EXPECT_NE(live.find("<ROWDATA><ROW id=\"1\" name=\"Fuel\"/><ROW id=\"2\""), std::string::npos);
  EXPECT_EQ(live.find("RowState"), std::string::npos);
}

TEST(ReadXmlDatapacket, ParametersAreKeptAndWrittenBackInOrder) {
  // Mixes parameters the writer puts in attributes of its own, such as LCID, with unknown ones,
  // such as `custom` and MINE, which have to survive in another form.
  const std::string text =
      "<DATAPACKET><METADATA><FIELDS>"
      "<FIELD attrname=\"a\" fieldtype=\"i4\" LCID=\"1049\" custom=\"x&amp;y\"/>"
      "<FIELD fieldname=\"b (old)\" attrname=\"b__old_\" fieldtype=\"string\" WIDTH=\"4\" "
      "SUBTYPE=\"Odd\"/>"
      "</FIELDS><PARAMS PRIMARY_KEY=\"1\" LCID=\"1049\" DEFAULT_ORDER=\"1 -32766\" "
      "MINE=\"v\" AUTOINCVALUE=\"5\"><PARAM Name=\"Extra\" Value=\"1\" Type=\"i4\" "
      "Roundtrip=\"True\"/></PARAMS></METADATA><ROWDATA><ROW a=\"1\" b__old_=\"zz\"/></ROWDATA>"
      "</DATAPACKET>";
  StoredTable t = ReadXmlDatapacket(text);
  // AUTOINCVALUE="5" is dropped, and the text written below does not have it either.
  EXPECT_FALSE(t.autoIncValue) << "no auto-increment column";
  ASSERT_TRUE(t.defaultOrder);
  EXPECT_EQ(*t.defaultOrder, (std::vector<int16_t>{1, -32766}));
  // The primary key is "1" and the default order "1 -32766". They differ, so the key is not taken
  // as making the order unique.
  EXPECT_EQ(t.uniqueOrderParam, "");
  // Where both are given, fieldname is the column's name and attrname only the spelling its values
  // have in the rows.
  EXPECT_EQ(t.columns[1].name, "b (old)");
  EXPECT_EQ(t.columns[1].subtype, "");
  // Unknown attributes come back as PARAM elements, `custom` inside its FIELD and MINE inside
  // PARAMS before the PARAM that was there already. DEFAULT_ORDER moves to the front, and the
  // subtype "Odd" is gone.
  EXPECT_EQ(WriteXmlDatapacket(t),
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
            "<FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\" LCID=\"1049\"><PARAM Name=\"custom\" "
            "Value=\"x&amp;y\"/></FIELD><FIELD fieldname=\"b (old)\" attrname=\"b__old_\" "
            "fieldtype=\"string\" WIDTH=\"4\"/></FIELDS><PARAMS DEFAULT_ORDER=\"1 -32766\" "
            "PRIMARY_KEY=\"1\" LCID=\"1049\"><PARAM Name=\"MINE\" Value=\"v\"/><PARAM "
            "Name=\"Extra\" Value=\"1\" Type=\"i4\" Roundtrip=\"True\"/></PARAMS></METADATA>"
            "<ROWDATA><ROW a=\"1\" b__old_=\"zz\"/></ROWDATA></DATAPACKET>");
  ExpectStable(text);

  // A key that repeats the default order marks it unique and follows it.
  StoredTable keyed = ReadXmlDatapacket(
      "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS><PARAMS "
      "UNIQUE_KEY=\"1\" DEFAULT_ORDER=\"1\"/></METADATA>");
  EXPECT_EQ(keyed.uniqueOrderParam, "UNIQUE_KEY");
  // The key stood first in the text that was read; now it has to come after the order it repeats.
  EXPECT_NE(WriteXmlDatapacket(keyed).find("<PARAMS DEFAULT_ORDER=\"1\" UNIQUE_KEY=\"1\"/>"),
            std::string::npos);
}

// A column's names are taken as written, so its values are the row attributes spelled so; an
// attribute that spells the unescaped name is none of them. Written back, a name that the rows
// could not spell as XML gets an attribute name that they can.
TEST(ReadXmlDatapacket, ColumnNamesAreTakenAsWrittenAndWrittenBackAsXml) {
  const std::string text =
      "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA>"
      "<FIELDS><FIELD attrname=\"x&amp;y\" fieldtype=\"i4\"/>"
      "<FIELD fieldname=\"a&lt;b\" attrname=\"a&lt;b\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"c\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
      "<ROW x&amp;y=\"8\" a&lt;b=\"5\" c=\"1\"/><ROW x&y=\"9\" a<b=\"6\" c=\"2\"/>"
      "</ROWDATA></DATAPACKET>";
  StoredTable t = ReadXmlDatapacket(text);
  ASSERT_EQ(t.columns.size(), 3u);
  // The name keeps its five characters "&amp;"; nothing is unescaped, unlike in values.
  EXPECT_EQ(t.columns[0].name, "x&amp;y");
  EXPECT_EQ(t.columns[1].name, "a&lt;b");
  const RecordLayout layout = t.Layout();
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[0].values.Int(layout, 0), 8);
  EXPECT_EQ(t.records[0].values.Int(layout, 1), 5);
  // The second row spells the names with a bare "&" and "<", so these attributes match no column
  // and both values stay null, while "c" is still read.
  EXPECT_TRUE(t.records[1].values.IsNull(layout, 0));
  EXPECT_TRUE(t.records[1].values.IsNull(layout, 1));
  EXPECT_EQ(t.records[1].values.Int(layout, 2), 2);

  const std::string written = WriteXmlDatapacket(t);
  // In the attribute names "&" and ";" each become "_", which turns "x&amp;y" into "x_amp_y". The
  // name itself stays in fieldname, so it is not lost.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
            "<FIELDS><FIELD fieldname=\"x&amp;y\" attrname=\"x_amp_y\" fieldtype=\"i4\"/>"
            "<FIELD fieldname=\"a&lt;b\" attrname=\"a_lt_b\" fieldtype=\"i4\"/>"
            "<FIELD attrname=\"c\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
            "<ROW x_amp_y=\"8\" a_lt_b=\"5\" c=\"1\"/><ROW c=\"2\"/></ROWDATA></DATAPACKET>");
  // libxml2 serves as an independent judge here, because this reader also takes texts that are not
  // well-formed XML.
  xmlDocPtr doc =
      xmlReadMemory(written.data(), static_cast<int>(written.size()), nullptr, nullptr, 0);
  EXPECT_NE(doc, nullptr) << "well-formed XML";
  xmlFreeDoc(doc);
  StoredTable back = ReadXmlDatapacket(written);
  // The name comes back from fieldname, so reading the written text gives the same column although
  // its attribute is now spelled differently.
  EXPECT_EQ(back.columns[0].name, t.columns[0].name);
  EXPECT_EQ(back.records[0].values.Int(back.Layout(), 0), 8);
  EXPECT_EQ(WriteXmlDatapacket(back), written);
  ExpectStable(text);
}

TEST(ReadXmlDatapacket, AutoincColumnIsReadOnlyAndCounterNeedsIt) {
  StoredTable t = ReadXmlDatapacket(
      "<METADATA><FIELDS><FIELD attrname=\"id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/></FIELDS>"
      "<PARAMS AUTOINCVALUE=\"7\"/></METADATA>");
  // The text has no readonly attribute; the Autoinc subtype alone sets the flag.
  EXPECT_EQ(t.columns[0].attributes, recordset::kAttrReadOnly);
  EXPECT_EQ(t.autoIncValue, 7);
  StoredTable none = ReadXmlDatapacket(
      "<METADATA><FIELDS><FIELD attrname=\"id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/></FIELDS>"
      "</METADATA>");
  // An Autoinc column without AUTOINCVALUE has no counter at all, which is not a counter of 0, and
  // the writer then leaves the parameter out.
  EXPECT_FALSE(none.autoIncValue);
  EXPECT_EQ(WriteXmlDatapacket(none).find("AUTOINCVALUE"), std::string::npos);
}

TEST(ReadXmlDatapacket, ToleratedVariations) {
  // Another Version number, a missing Version, an empty or self-closed ROWDATA and a missing
  // DATAPACKET are all read without an error.
  const char* texts[] = {
      "<DATAPACKET Version=\"9\"><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
      "</FIELDS></METADATA><ROWDATA/></DATAPACKET>",
      "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS>"
      "</METADATA><ROWDATA></ROWDATA></DATAPACKET>",
      // A value not in double quotes ends the attribute list.
      "<METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS></METADATA>"
      "<ROWDATA><ROW a='1' b=\"2\"/><ROW a = \"3\" zz=\"4\"/></ROWDATA>",
  };
  for (const char* text : texts) {
    StoredTable t = ReadXmlDatapacket(text);
    EXPECT_EQ(t.columns.size(), 1u) << text;
    ExpectStable(text);
  }
  StoredTable t = ReadXmlDatapacket(texts[2]);
  ASSERT_EQ(t.records.size(), 2u);
  // The single quotes end the first row's attributes, so `a` gets no value but the row still
  // counts as a record. In the second row the blanks around "=" do no harm.
  EXPECT_TRUE(t.records[0].values.IsNull(t.Layout(), 0));
  EXPECT_EQ(t.records[1].values.Int(t.Layout(), 0), 3);
}

TEST(ReadXmlDatapacket, ColumnsSharingANameInTheTextKeepTheirOwnValues) {
  // The first of the columns without a value takes it, wherever the attribute stands.
  const std::string text =
      "<METADATA><FIELDS><FIELD fieldname=\"x\" attrname=\"a\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"b\" fieldtype=\"i4\"/><FIELD fieldname=\"y\" attrname=\"a\" "
      "fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA><ROW b=\"1\" a=\"2\" a=\"3\"/>"
      "</ROWDATA>";
  StoredTable t = ReadXmlDatapacket(text);
  // Columns 0 and 2 are both spelled "a" in the rows. The first "a" fills column 0 and the second
  // fills column 2, although "b" comes before both.
  EXPECT_EQ(t.records[0].values.Int(t.Layout(), 0), 2);
  EXPECT_EQ(t.records[0].values.Int(t.Layout(), 2), 3);
  // Written back, the columns go by their own names x and y, so the rows no longer repeat an
  // attribute.
  EXPECT_NE(WriteXmlDatapacket(t).find("<ROW x=\"2\" b=\"1\" y=\"3\"/>"), std::string::npos);

  // Names that would be written alike, or that cannot be written, are refused.
  for (const char* fields : {"<FIELD attrname=\"a b\" fieldtype=\"i4\"/><FIELD attrname=\"a_b\" "
                             "fieldtype=\"i4\"/>",
                             "<FIELD attrname=\"a\" fieldtype=\"i4\"/><FIELD attrname=\"a\" "
                             "fieldtype=\"r8\"/>",
                             "<FIELD attrname=\"RowState\" fieldtype=\"i4\"/>",
                             "<FIELD attrname=\"a\tb\" fieldtype=\"i4\"/>",
                             "<FIELD attrname=\"a&amp;b\" fieldtype=\"i4\"/><FIELD "
                             "attrname=\"a_amp_b\" fieldtype=\"i4\"/>",
                             "<FIELD attrname=\"a=b\" fieldtype=\"i4\"/>"}) {
    // The refused pairs would end in one spelling: "a b" is written as "a_b", and "a&amp;b" as
    // "a_amp_b". RowState is taken by the record's state, and a tab or "=" cannot be part of an
    // attribute name.
    EXPECT_THROW(
        ReadXmlDatapacket(std::string("<METADATA><FIELDS>") + fields + "</FIELDS></METADATA>"),
        DatapacketError)
        << fields;
  }
}

// Rows as other writers may give them: attributes in any order, missing, repeated, unknown,
// with escapes anywhere in a value and names long and short. A plain model says what each
// column holds; the same rows with blanks around every "=" read alike.
TEST(ReadXmlDatapacket, RowAttributesInAnyOrderReadAsTheirNamesSay) {
  struct Column {
    std::string name;
    const char* type;
  };
  // The names are 1, 7, 13, 14, 15, 20 and 1 characters long. The test below refers to some
  // columns by position: 1 is the string of width 9 and 3 the 16-bit integer.
  const std::vector<Column> columns = {
      {"a", "fieldtype=\"i4\""},
      {"seventy", "fieldtype=\"string\" WIDTH=\"9\""},
      {"thirteenchars", "fieldtype=\"bin.hex\" SUBTYPE=\"Text\""},
      {"fourteen_chars", "fieldtype=\"i2\""},
      {"fifteen_chars_x", "fieldtype=\"string\" WIDTH=\"40\""},
      {"a_name_of_twenty_chr", "fieldtype=\"bin.hex\" SUBTYPE=\"Text\""},
      {"b", "fieldtype=\"i4\""},
  };
  std::string head = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  for (const Column& c : columns) {
    head += "<FIELD attrname=\"" + c.name + "\" " + c.type + "/>";
  }
  head += "</FIELDS></METADATA><ROWDATA>";

  std::mt19937 random(7);
  // Gives a number from 0 to n - 1. It must not be called with 0, since that would divide by zero.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const std::pair<const char*, const char*> pieces[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&#013;&#010;", "\r\n"}, {"x", "x"}};
  // A value as written and as read, before a text column's width cuts it.
  auto textValue = [&](std::string& read) {
    std::string written;
    // Joins up to three pieces, each after 0 to 19 filler letters, so that the references land at
    // many different offsets. No piece at all gives an empty value.
    for (size_t n = pick(4); n-- > 0;) {
      const std::string filler(pick(20), static_cast<char>('a' + pick(26)));
      const auto& [escaped, plain] = pieces[pick(std::size(pieces))];
      written += filler + escaped;
      read += filler + plain;
    }
    return written;
  };

  struct Expected {
    // No value means that the row leaves the attribute out and the column must read as null.
    std::optional<std::string> values[7];
    uint8_t state = 0;
  };
  std::vector<Expected> expected;
  std::string compact, spaced;
  for (int row = 0; row < 3000; ++row) {
    Expected e;
    std::vector<std::pair<std::string, std::string>> attrs;  // name, value as written
    for (size_t c = 0; c < columns.size(); ++c) {
      // About one attribute in five is missing.
      if (pick(5) == 0) continue;
      std::string read, written;
      // Character 11 is the first one after fieldtype=" and so the first letter of the type: i for
      // the integers, s for string, b for bin.hex.
      if (columns[c].type[11] == 'i') {
        const int value = static_cast<int>(pick(200000)) - 100000;
        written = std::to_string(value);
        // Column 3 holds 16 bits, so 70000 is expected back as 4464, which is 70000 - 65536.
        read = std::to_string(c == 3 ? static_cast<int16_t>(value) : value);
      } else {
        written = textValue(read);
        // The width counts the unescaped text, so the cut is made on `read`; the value as written
        // stays whole.
        if (columns[c].type[11] == 's') read = read.substr(0, c == 1 ? 9 : 40);
        // An empty memo reads as a single zero byte, so that is what the model expects.
        if (columns[c].type[11] == 'b' && read.empty()) read = std::string(1, '\0');
      }
      e.values[c] = read;
      attrs.emplace_back(columns[c].name, written);
    }
    if (pick(3) == 0) std::shuffle(attrs.begin(), attrs.end(), random);
    // The repeat goes in after the shuffle and at the end, so the first occurrence, which holds
    // the expected value, stays ahead of it. The repeated "9" must be ignored. The check for an
    // empty list comes first because pick cannot take 0.
    if (!attrs.empty() && pick(4) == 0) attrs.push_back({attrs[pick(attrs.size())].first, "9"});
    if (pick(6) == 0) attrs.insert(attrs.begin() + pick(attrs.size() + 1), {"unknown", "1&amp;"});
    if (pick(6) == 0) {
      // RowState may stand at any place among the attributes and must set the record's state
      // without filling a column.
      attrs.insert(attrs.begin() + pick(attrs.size() + 1), {"RowState", "4"});
      e.state = 4;
    }
    compact += "<ROW";
    spaced += "<ROW";
    for (const auto& [name, value] : attrs) {
      compact += " " + name + "=\"" + value + "\"";
      // The same attributes in the same order, with more blanks between them and around "=", so
      // both texts must give the same records.
      spaced += "  " + name + " = \"" + value + "\"";
    }
    compact += "/>";
    spaced += " />";
    expected.push_back(e);
  }
  const StoredTable t = ReadXmlDatapacket(head + compact + "</ROWDATA></DATAPACKET>");
  const StoredTable same = ReadXmlDatapacket(head + spaced + "</ROWDATA></DATAPACKET>");
  ASSERT_EQ(t.records.size(), expected.size());
  ASSERT_EQ(same.records.size(), expected.size());
  const RecordLayout layout = t.Layout();
  for (size_t r = 0; r < expected.size(); ++r) {
    const auto& record = t.records[r].values;
    EXPECT_EQ(t.records[r].state, expected[r].state) << "row " << r;
    // Compares the stored bytes of both readings, so the checks below need to look at the first
    // one only.
    EXPECT_TRUE(record.SameBytes(same.records[r].values)) << "row " << r;
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto& want = expected[r].values[c];
      ASSERT_EQ(record.IsNull(layout, c), !want) << "row " << r << " column " << c;
      if (!want) continue;
      if (layout.TypeOf(c) == ColumnType::Int32 || layout.TypeOf(c) == ColumnType::Int16) {
        EXPECT_EQ(std::to_string(record.Int(layout, c)), *want) << "row " << r << " column " << c;
      } else {
        EXPECT_EQ(record.Bytes(layout, c), *want) << "row " << r << " column " << c;
      }
    }
  }
}

TEST(WriteXmlDatapacket, EscapesEveryValueAndConvertsInTheUtf8Form) {
  StoredTable t;
  t.columns = {MakeColumn("\xC8\xEC\xFF", ColumnType::Memo, 0, "Text"),
               MakeColumn("x", ColumnType::Blob, 0, "Binary")};
  std::string raw = "<>&'\"\r\n\t\\";
  // Appended on its own, because the literal would end at a zero byte.
  raw += '\0';
  raw += "\x01\xE9";
  AddRecord(t, [&](auto& b) {
    b.SetBytes(0, raw);
    b.SetBytes(1, std::string(48, '\xAB'));
  });
  std::string single = WriteXmlDatapacket(t);
  // The zero byte is missing from the expected text: the writer leaves it out. Tab, line ends and
  // backslash become three-digit references, while 0x01 and 0xE9 pass unchanged.
  std::string value = "&lt;&gt;&amp;&apos;&quot;&#013;&#010;&#009;&#092;\x01\xE9";
  EXPECT_NE(single.find("<ROW \xC8\xEC\xFF=\"" + value + "\" x=\""), std::string::npos);
  size_t blob = single.find(" x=\"") + 4;
  // 48 bytes make 16 groups of three, each written as four characters, so 64 in all and no
  // padding.
  EXPECT_EQ(single.find('"', blob) - blob, 64u) << "two points, no line break";

  std::string utf8 = WriteXmlDatapacket(t, PacketForm::Utf8);
  // rfind with start position 0 can match only at the very beginning, so this checks how the text
  // starts.
  EXPECT_EQ(
      utf8.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  <DATAPACKET", 0),
      0u);
  EXPECT_NE(utf8.find("<ROW \xD0\x98\xD0\xBC\xD1\x8F=\"&lt;"), std::string::npos);
  // The code page byte 0xE9 becomes the two UTF-8 bytes D0 B9, while 0x01 is the same in both
  // forms.
  EXPECT_NE(utf8.find("\x01\xD0\xB9\" x="), std::string::npos);
  StoredTable back = ReadXmlDatapacket(utf8);
  EXPECT_EQ(back.columns[0].name, t.columns[0].name);
  // The writer dropped the zero byte, so it is taken out of the expected bytes before the
  // comparison.
  raw.erase(raw.find('\0'), 1);
  EXPECT_EQ(back.records[0].values.Bytes(back.Layout(), 0), raw);
}

// The seeds of the fuzz target are fixtures too.
TEST(ReadXmlDatapacket, EverySeedWritesReadsAndWritesAgainTheSame) {
  // Counts the files, so that an empty corpus folder fails the test instead of passing it with
  // nothing checked.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ORVENNA_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().string());
    // Reading must succeed here: an error thrown for any seed fails the test, and the trace names
    // the file.
    ExpectStable(text::ReadWholeFile(entry.path().string()));
    ++seen;
  }
  EXPECT_GE(seen, 5);
}

}  // namespace
}  // namespace orvenna::datapacket
