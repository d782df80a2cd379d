// The code page: conversions, the UTF-8 decoder and letters compared ignoring case.
#include <gtest/gtest.h>

#include "orvenna/text/CodePage.h"

namespace orvenna::text {
namespace {

TEST(CodePage, CyrillicRoundTripsThroughUtf8) {
  const std::string cp1251 = "\xcf\xf0\xe8\xf1\xf2\xe0\xed\xfc \xb8\xa8";  // "Пристань ёЁ"
  const std::string utf8 = CodePageToUtf8(cp1251);
  EXPECT_EQ(utf8,
            "\xd0\x9f\xd1\x80\xd0\xb8\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd1\x8c \xd1\x91\xd0\x81");
  EXPECT_EQ(Utf8ToCodePage(utf8), cp1251);
}

TEST(CodePage, EveryAssignedByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x98) continue;  // unassigned in the code page
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCodePage(CodePageToUtf8(one)), one) << b;
  }
}

TEST(CodePage, UnmappableAndStrayBytes) {
  struct Case {
    std::string utf8;
    std::string expected;
  } cases[] = {
      {"\xe4\xb8\xad", "?"},         // a CJK character the code page lacks
      {"\xe2\x82\xac", "\x88"},      // the euro sign
      {"a\x80z", "a z"},             // a stray continuation byte
      {"\xc3", " "},                 // a cut-short sequence
      {"\xe0\x80\x80", "   "},       // an overlong form is not well-formed
      {"\xf0\x9f\x98\x80", "    "},  // four-byte sequences are not read
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCodePage(c.utf8), c.expected) << c.utf8;
}

TEST(CodePage, OneDecoderTellsEachSequenceAndEachStrayByte) {
  struct Case {
    std::string bytes;
    char32_t codePoint;
    int length;
    bool wellFormed;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xd0\x96", 0x416, 2, true},            // Cyrillic Zhe
      {"\xe2\x82\xac", 0x20AC, 3, true},       // the euro sign
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},  // beyond the first plane
      {"\xed\xa0\x80", 0xD800, 3, true},       // a surrogate: no code page holds it
      {"\xc0\x80", 0, 1, false},               // overlong forms
      {"\xe0\x80\x80", 0, 1, false},
      {"\xf0\x80\x80\x80", 0, 1, false},
      {"\xf4\x90\x80\x80", 0, 1, false},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", 0, 1, false},
      {"\x80", 0, 1, false},      // a stray continuation byte
      {"\xe2\x82", 0, 1, false},  // cut short
      {"\xe2\x82z", 0, 1, false},
  };
  for (const auto& c : cases) {
    const Utf8Step step = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(step.wellFormed, c.wellFormed) << c.bytes;
    EXPECT_EQ(step.length, c.length) << c.bytes;
    if (c.wellFormed) {
      EXPECT_EQ(step.codePoint, c.codePoint) << c.bytes;
    }
  }
}

TEST(CodePage, TextFromOutsideMarksEveryLossWithAQuestionMark) {
  struct Case {
    std::string utf8;
    std::string expected;
    bool lost;
  } cases[] = {
      {"Pier \xd0\x9f", "Pier \xcf", false},
      {"\xe2\x82\xac", "\x88", false},
      {"\xe4\xb8\xad", "?", true},                   // a character the code page lacks
      {"\xd3\xa8\xd0\x80\xd1\x9f", "??\x9f", true},  // Cyrillic it lacks, and џ
      {"\xf0\x9f\x98\x80!", "?!", true},             // one character, one '?'
      {"a\xc0\x80z", "a??z", true},                  // never a NUL from an overlong form
      {"\xe0\x80\xc1", "???", true},
      {"\xed\xa0\x80", "?", true},
      {"\xc3", "?", true},
  };
  for (const auto& c : cases) {
    bool lost = false;
    EXPECT_EQ(Utf8ToCodePage(c.utf8, lost), c.expected) << c.utf8;
    EXPECT_EQ(lost, c.lost) << c.utf8;
  }
}

TEST(CodePage, CompareIgnoringCaseFoldsLatinAndCyrillicLetters) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"Pier.PNG", "pier.png", 0},
      {"\xc0\xe1", "\xe0\xc1", 0},  // "Аб" and "аБ"
      {"\xa8", "\xb8", 0},          // Ё and ё
      {"\xb2", "\xb3", 0},          // І and і
      {"_", "A", -1},               // letters count as lower case: 'a' comes after '_'
      {"ab", "AB c", -1},           // a prefix comes first
      {"\xe0", "z", 1},             // Cyrillic after Latin
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareIgnoringCase(c.a, c.b), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(CompareIgnoringCase(c.b, c.a), -c.expected) << c.b << " " << c.a;
  }
}

TEST(CodePage, EqualAndEndingIgnoringCaseFoldAsTheOrderDoes) {
  EXPECT_TRUE(EqualIgnoringCase("Pier.PNG", "pier.png"));
  EXPECT_TRUE(EqualIgnoringCase("\xc0\xe1", "\xe0\xc1"));  // Аб аБ
  EXPECT_FALSE(EqualIgnoringCase("pier", "pier "));
  EXPECT_TRUE(EndsWithIgnoringCase("trip.KML", ".kml"));
  EXPECT_TRUE(EndsWithIgnoringCase("\xd0\x9f.Png", ".png"));  // UTF-8 before an ASCII suffix
  EXPECT_FALSE(EndsWithIgnoringCase("kml", ".kml"));
  EXPECT_FALSE(EndsWithIgnoringCase("a.kmz", ".kml"));
}

TEST(CodePage, ContainsIgnoringCaseFindsPartsOfLatinAndCyrillicText) {
  struct Case {
    std::string text, part;
    bool expected;
  } cases[] = {
      {"Old Pier", "pIE", true},
      {"\xcd\xe5\xe2\xf1\xea\xe8\xe9", "\xc5\xc2\xd1", true},  // "Невский" holds "ЕВС"
      {"\xb8\xeb\xea\xe0", "\xa8\xcb", true},                  // "ёлка" holds "ЁЛ"
      {"Pier", "", true},
      {"", "a", false},
      {"Pie", "Pier", false},
      {"\xe0", "a", false},  // Cyrillic а is no Latin a
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContainsIgnoringCase(c.text, c.part), c.expected) << c.text << " / " << c.part;
  }
}

}  // namespace
}  // namespace orvenna::text
