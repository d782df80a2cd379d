// The fields: values of every kind read and written.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "orvenna/testsupport/Catalogue.h"

namespace orvenna::recordset {
namespace {

using testing::Catalogue;

// A marks table open on one mark of category 1, in edit state.
class MarkFields : public ::testing::Test {
 protected:
  // Opens category 1 with its one mark and goes into edit state, without which every write to a
  // field would throw.
  void SetUp() override {
    c.Open({1}, {1}, 1);
    c.marks.EditRecord();
  }
  Field& F(const char* name) { return c.marks.FieldNamed(name); }
  Catalogue c;
};

// An error case leaves value at {}, which the test then does not look at.
struct IntegerTextCase {
  const char* text;
  std::optional<int32_t> value;  // nullopt: the field becomes null
  bool error = false;
};
// The case's text names the test, so a failing case says which input it was.
void PrintTo(const IntegerTextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// WithParamInterface and not TestWithParam, because MarkFields already derives from Test and a
// second Test base would make the class ambiguous.
class IntegerText : public MarkFields, public ::testing::WithParamInterface<IntegerTextCase> {};

TEST_P(IntegerText, ParsesOrFails) {
  const auto& p = GetParam();
  Field& f = F("categoryid");
  if (p.error) {
    try {
      f.SetTextValue(p.text);
      FAIL() << "no error for '" << p.text << "'";
    } catch (const ETableError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(p.text) +
                              "' is not a valid integer value for field 'categoryid'");
    }
    // SetUp left category 1 in the field, so a refused text that had still written something would
    // show here.
    EXPECT_EQ(f.IntegerValue(), 1) << "the field keeps its value";
    return;
  }
  f.SetTextValue(p.text);
  if (p.value) {
    EXPECT_FALSE(f.IsNullValue());
    EXPECT_EQ(f.IntegerValue(), *p.value);
  } else {
    EXPECT_TRUE(f.IsNullValue());
    EXPECT_EQ(f.TextValue(), "");
  }
}

// A sign may stand before the hex prefix, which is $, x or 0x in either case. Blanks may lead but
// not trail, and blanks alone are an error while the empty text is null. Hex fills all 32 bits, so
// $FFFFFFFF is -1 and $80000000 is INT32_MIN, but $100000000 needs a 33rd bit and fails. Decimal
// numbers must lie within the signed range: 2147483648 is one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerText,
    ::testing::Values(
        IntegerTextCase{"", std::nullopt}, IntegerTextCase{" 12", 12},
        IntegerTextCase{"12 ", {}, true}, IntegerTextCase{"$10", 16}, IntegerTextCase{"0x1f", 31},
        IntegerTextCase{"X10", 16}, IntegerTextCase{"x10", 16}, IntegerTextCase{"0X10", 16},
        IntegerTextCase{"-$10", -16}, IntegerTextCase{"+7", 7}, IntegerTextCase{"$FFFFFFFF", -1},
        IntegerTextCase{"$80000000", INT32_MIN}, IntegerTextCase{"$100000000", {}, true},
        IntegerTextCase{"2147483647", INT32_MAX}, IntegerTextCase{"-2147483648", INT32_MIN},
        IntegerTextCase{"2147483648", {}, true}, IntegerTextCase{"$", {}, true},
        IntegerTextCase{"-", {}, true}, IntegerTextCase{"1 2", {}, true},
        IntegerTextCase{"$1G", {}, true}, IntegerTextCase{"99999999999999", {}, true},
        IntegerTextCase{"  ", {}, true}));

TEST_F(MarkFields, TextOfIntegers) {
  F("scale1").SetIntegerValue(-5);
  EXPECT_EQ(F("scale1").TextValue(), "-5");
  // A field without a value reads as empty text but as the integer 0, so 0 alone does not tell
  // whether there is a value.
  EXPECT_EQ(F("scale2").TextValue(), "");
  EXPECT_EQ(F("scale2").IntegerValue(), 0);
}

struct BooleanCase {
  const char* text;
  std::optional<bool> value;
  bool error = false;
};
// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// BooleanCase.
void PrintTo(const BooleanCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class BooleanText : public MarkFields, public ::testing::WithParamInterface<BooleanCase> {};

// Any beginning of "true" or "false" will do, in either case: "FA" is false. "falsey" runs past
// the end of the word and fails, and the empty text makes the field null.
TEST_P(BooleanText, ParsesPrefixesOfTheWords) {
  const auto& p = GetParam();
  Field& f = F("visible");
  // Starting from true shows that false and null come from the write itself, and that a refused
  // text leaves the field alone.
  f.SetBooleanValue(true);
  if (p.error) {
    try {
      f.SetTextValue(p.text);
      FAIL();
    } catch (const ETableError& e) {
      EXPECT_EQ(e.what(),
                "'" + std::string(p.text) + "' is not a valid boolean value for field 'visible'");
    }
    EXPECT_TRUE(f.BooleanValue());
    return;
  }
  f.SetTextValue(p.text);
  EXPECT_EQ(f.IsNullValue(), !p.value);
  if (p.value) {
    EXPECT_EQ(f.BooleanValue(), *p.value);
  }
  EXPECT_EQ(f.TextValue(), p.value ? (*p.value ? "True" : "False") : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BooleanText,
                         ::testing::Values(BooleanCase{"t", true}, BooleanCase{"FA", false},
                                           BooleanCase{"yes", {}, true}, BooleanCase{"", {}},
                                           BooleanCase{"TRUE", true}, BooleanCase{"f", false},
                                           BooleanCase{"falsey", {}, true}));

TEST(SmallintField, OutOfRangeFailsAndKeepsTheValue) {
  Catalogue c;
  c.cats.OpenOn(testing::Cats({1}));
  c.cats.EditRecord();
  Field& f = c.cats.FieldNamed("AfterScale");
  f.SetIntegerValue(3);
  // The plus turns each lambda into a plain function pointer. Lambdas have types of their own, and
  // a list of three different types could not be looped over.
  for (auto write :
       {+[](Field& x) { x.SetIntegerValue(40000); }, +[](Field& x) { x.SetTextValue("40000"); },
        +[](Field& x) { x.SetVariantValue(Variant::Integer(40000)); }}) {
    try {
      write(f);
      FAIL();
    } catch (const ETableError& e) {
      EXPECT_STREQ(e.what(),
                   "40000 is not a valid value for field 'AfterScale'. The allowed range is "
                   "-32768 to 32767");
    }
    // Checked after each of the three ways to write, as all share one range check and one message.
    EXPECT_EQ(f.IntegerValue(), 3);
  }
  // The lower limit itself is allowed.
  f.SetIntegerValue(-32768);
  EXPECT_EQ(f.IntegerValue(), -32768);
}

TEST_F(MarkFields, TextKeepsTrailingBlanksAndIsCutAtSize) {
  F("name").SetTextValue("pier   ");
  EXPECT_EQ(F("name").TextValue(), "pier   ");
  F("name").SetTextValue(std::string(300, 'x'));
  // The text is cut without an error, here to 255 characters and for picname below to 20.
  EXPECT_EQ(F("name").TextValue(), std::string(255, 'x'));
  F("picname").SetTextValue("a_very_long_icon_name_here.png");
  EXPECT_EQ(F("picname").TextValue(), "a_very_long_icon_nam");
  // The string is five characters long, but the field's value ends at the zero byte.
  F("name").SetTextValue(std::string("ab\0cd", 5));
  EXPECT_EQ(F("name").TextValue(), "ab");
  // An empty text is a value here and not null, unlike in the memo field further down.
  F("name").SetTextValue("");
  EXPECT_FALSE(F("name").IsNullValue());
}

TEST(StringField, TrailingBlanksGoWithoutKeepTrailingBlanks) {
  Catalogue c;
  // The setting belongs to the table and is made before it opens. The same kind of write to the
  // marks table keeps its blanks.
  c.cats.SetKeepTrailingBlanks(false);
  c.cats.OpenOn(testing::Cats({1}));
  c.cats.EditRecord();
  c.cats.FieldNamed("name").SetTextValue("lakes  ");
  EXPECT_EQ(c.cats.FieldNamed("name").TextValue(), "lakes");
}

TEST(StringField, NarrowerColumnLimitsTheSizeWiderKeepsIt) {
  for (int width : {10, 400}) {
    Catalogue c;
    StoredTable t = testing::Cats({1});
    t.columns[1].width = width;
    c.cats.OpenOn(std::move(t));
    // The smaller of the two widths wins: a column of 10 gives 10, a column of 400 stays at the
    // field's own 256.
    EXPECT_EQ(c.cats.FieldNamed("name").Size(), std::min(width, 256));
  }
}

TEST_F(MarkFields, MemoAndBlobHoldBytesAndEmptyIsNull) {
  // The length is given because of the zero byte, which a blob keeps although a string field would
  // end there.
  std::string bytes("a\0b\r\n", 5);
  F("lonlatarr").SetTextValue(bytes);
  F("descr").SetTextValue("line 1\r\nline 2");
  std::string out = "x";
  F("lonlatarr").WriteContentTo(out);
  // WriteContentTo appends, so the "x" already in the string stays in front.
  EXPECT_EQ(out, "x" + bytes);
  EXPECT_EQ(F("descr").TextValue(), "line 1\r\nline 2");
  F("descr").SetTextValue("");
  EXPECT_TRUE(F("descr").IsNullValue());
  // Although the field is null, its variant is an empty text and not an empty Variant; for the
  // blob below it is empty bytes.
  EXPECT_EQ(F("descr").VariantValue(), Variant::Text(""));
  out.clear();
  F("descr").WriteContentTo(out);
  EXPECT_EQ(out, "");
  F("lonlatarr").ClearValue();
  EXPECT_EQ(F("lonlatarr").VariantValue(), Variant::Bytes(""));
}

TEST(VariantValue, CopiesEveryFieldButTheFirstExactly) {
  Catalogue from, to;
  from.Open({1}, {1}, 1);
  to.Open({1}, {}, 1);
  from.marks.EditRecord();
  // Values that a way through text or a plain comparison could spoil: 0.1 + 0.2 is not the double
  // written as 0.3, -0.0 equals 0.0, and 5e-324 is the smallest double above zero.
  const double tricky[] = {0.1 + 0.2, -0.0, 5e-324};
  from.marks.FieldNamed("lonL").SetFloatValue(tricky[0]);
  from.marks.FieldNamed("latT").SetFloatValue(tricky[1]);
  from.marks.FieldNamed("LonR").SetFloatValue(tricky[2]);
  from.marks.FieldNamed("lonlatarr").SetTextValue(std::string("\0\1\0\2", 4));
  from.marks.FieldNamed("visible").SetBooleanValue(false);
  from.marks.PostRecord();

  to.marks.InsertRecord();
  // Starts at 1, so the first field stays as InsertRecord made it.
  for (size_t i = 1; i < from.marks.FieldTotal(); ++i) {
    to.marks.FieldAt(i).SetVariantValue(from.marks.FieldAt(i).VariantValue());
  }
  to.marks.PostRecord();
  for (size_t i = 1; i < from.marks.FieldTotal(); ++i) {
    EXPECT_EQ(to.marks.FieldAt(i).VariantValue(), from.marks.FieldAt(i).VariantValue())
        << from.marks.FieldAt(i).FieldName();
  }
  const char* names[] = {"lonL", "latT", "LonR"};
  for (int i = 0; i < 3; ++i) {
    // The bits are compared because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(to.marks.FieldNamed(names[i]).FloatValue()),
              std::bit_cast<uint64_t>(tricky[i]));
  }
  EXPECT_EQ(to.marks.FieldNamed("lonlatarr").TextValue(), std::string("\0\1\0\2", 4));
  // Fields that were never set must arrive as null, and not as an empty text or zero.
  EXPECT_TRUE(to.marks.FieldNamed("descr").IsNullValue());
  EXPECT_TRUE(to.marks.FieldNamed("scale1").IsNullValue());
}

TEST_F(MarkFields, VariantOfAnotherKindIsInvalid) {
  try {
    // A float field refuses a text even when it reads as a number, while the integer field below
    // parses it by its usual rules, so "$10" is 16. An empty Variant makes the field null.
    F("lonL").SetVariantValue(Variant::Text("1.5"));
    FAIL();
  } catch (const ETableError& e) {
    EXPECT_STREQ(e.what(), "Invalid value for field 'lonL'");
  }
  F("scale1").SetVariantValue(Variant::Text("$10"));
  EXPECT_EQ(F("scale1").IntegerValue(), 16);
  F("scale1").SetVariantValue(Variant());
  EXPECT_TRUE(F("scale1").IsNullValue());
}

TEST(FieldWrites, NeedEditStateAndAWritableField) {
  Catalogue c;
  c.Open({1}, {1}, 1);
  // Gives the exception's text or "no error", so that a write which wrongly succeeds shows up as a
  // readable mismatch.
  auto message = [](auto&& write) {
    try {
      write();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { c.marks.FieldNamed("name").SetTextValue("x"); }),
            "CDMarks: Dataset not in edit or insert mode");
  c.marks.EditRecord();
  // The table is in edit state by now, so this refusal comes from the field and not from the
  // table's state.
  EXPECT_EQ(message([&] { c.marks.FieldNamed("id").SetIntegerValue(5); }),
            "Field 'id' cannot be modified");
  c.marks.CancelRecord();
  c.marks.Close();
  EXPECT_EQ(message([&] { c.marks.FieldNamed("name").SetTextValue("x"); }),
            "CDMarks: Cannot perform this operation on a closed dataset");
  // Only writing fails on a closed table; the field can still be looked up and reads as null.
  EXPECT_TRUE(c.marks.FieldNamed("name").IsNullValue());
  EXPECT_EQ(message([&] { c.marks.FieldNamed("nosuch"); }), "CDMarks: Field 'nosuch' not found");
}

TEST(IntegerField, On16BitColumnIsRangeCheckedNotCut) {
  TRecordTable t("T");
  t.DeclareField<TIntegerField>("AfterScale");
  StoredTable s;
  s.columns = {MakeColumn("AfterScale", ColumnType::Int16)};
  t.OpenOn(std::move(s));
  t.InsertRecord();
  // Cut to 16 bits, 70000 would be stored as 70000 - 65536 = 4464. The write has to throw instead
  // and leave the new record's field null.
  EXPECT_THROW(t.FieldAt(0).SetIntegerValue(70000), ETableError);
  EXPECT_TRUE(t.FieldAt(0).IsNullValue());
}

}  // namespace
}  // namespace orvenna::recordset
