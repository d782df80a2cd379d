// The catalogues' code page and the one UTF-8 decoder.
#include "orvenna/text/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "orvenna/text/Error.h"

namespace orvenna::text {
namespace {

// Converts text between WINDOWS-1251 and Unicode and compares code-page text without regard to
// case. iconv fills one set of tables on first use, and later conversions of single characters are
// lookups in it. The folded keys are derived from those tables and the case ranks from the folded
// keys, so the first call to any of these can raise the table's Error. UTF-8 input passes through
// DecodeUtf8, whose verdict on each sequence the two Utf8ToCodePage forms handle differently.
struct Tables {
  std::array<char32_t, 256> toUnicode{};
  std::unordered_map<char32_t, unsigned char> fromUnicode;
  // The bytes of U+0400..U+04FF, which most texts outside ASCII take; 0: none.
  std::array<unsigned char, 256> fromCyrillic{};

  Tables() {
    // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
    // output and fixes the order in which the four bytes are put together below.
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1251");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw Error("The WINDOWS-1251 code page is not available");
    }
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      unsigned char out[4] = {};
      char* inPtr = &in;
      char* outPtr = reinterpret_cast<char*>(out);
      size_t inLeft = 1;
      size_t outLeft = sizeof out;
      // U+FFFD stays for a byte that iconv does not convert. Such a byte is kept out of the
      // reverse tables, so no code point maps back to it.
      char32_t cp = 0xFFFD;
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
          outLeft == 0) {
        cp = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
      }
      // Returns the converter to its initial state, so that a byte that failed cannot affect the
      // next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      toUnicode[b] = cp;
      if (cp != 0xFFFD) fromUnicode.emplace(cp, static_cast<unsigned char>(b));
      // Byte 0xC0 is U+0410, so entry 0x10 holds 0xC0. Zero can mean "none" because byte 0 is
      // U+0000, outside this block.
      if (cp >= 0x0400 && cp <= 0x04FF) fromCyrillic[cp - 0x0400] = static_cast<unsigned char>(b);
    }
    iconv_close(cd);
  }
};

const Tables& tables() {
  // Built once even when threads arrive together; if the constructor throws, the next call tries
  // again.
  static const Tables t;
  return t;
}

// Folds only ASCII and the Cyrillic ranges below; any other code point is its own key. The
// distances differ: U+0416 goes to U+0436, but U+0401 to U+0451.
char32_t LowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ..Џ
  if (c == 0x0490) return 0x0491;                   // Ґ
  return c;
}

// The lower-case code point of every code-page byte.
const std::array<char32_t, 256>& FoldedKeys() {
  static const std::array<char32_t, 256> keys = [] {
    std::array<char32_t, 256> k{};
    for (int b = 0; b < 256; ++b) k[b] = LowerCase(tables().toUnicode[b]);
    return k;
  }();
  return keys;
}

// Each byte's rank among the distinct lower-case code points, which keeps their order.
const std::array<unsigned char, 256>& CaseKeys() {
  static const std::array<unsigned char, 256> ranks = [] {
    std::array<char32_t, 256> sorted = FoldedKeys();
    std::sort(sorted.begin(), sorted.end());
    const auto end = std::unique(sorted.begin(), sorted.end());
    std::array<unsigned char, 256> r{};
    for (int b = 0; b < 256; ++b) {
      // The search stops at the end of the distinct values, as what std::unique leaves behind it
      // is unspecified. There are at most 256 of them, so a rank fits a byte. 'A' and 'a' both get
      // 71: 97 less the 26 capitals that no longer occur.
      r[b] = static_cast<unsigned char>(std::lower_bound(sorted.begin(), end, FoldedKeys()[b]) -
                                        sorted.begin());
    }
    return r;
  }();
  return ranks;
}

// The bytes of the step that Utf8ToCodePage turns into one byte at text[at]: a well-formed
// sequence of two or three bytes, else 1.
size_t CodePageStep(std::string_view text, size_t at) {
  const Utf8Step step = DecodeUtf8(text, at);
  // A four-byte sequence counts as 1 because that conversion writes a space for each of its bytes.
  return step.wellFormed && step.length <= 3 ? step.length : 1;
}

}  // namespace

char32_t CodePageToUnicode(unsigned char byte) { return tables().toUnicode[byte]; }

// Gives '?' for a code point without a byte, which a caller cannot tell from a real question mark
// by the result alone.
unsigned char UnicodeToCodePage(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  if (codePoint >= 0x0400 && codePoint <= 0x04FF) {
    const unsigned char b = tables().fromCyrillic[codePoint - 0x0400];
    return b != 0 ? b : '?';
  }
  const auto& map = tables().fromUnicode;
  auto it = map.find(codePoint);
  return it == map.end() ? '?' : it->second;
}

// The size of cp alone picks the length. U+0416 takes two bytes: 0xC0 | 0x10 = 0xD0, then 0x80 |
// 0x16 = 0x96.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string CodePageToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(out, CodePageToUnicode(b));
    }
  }
  return out;
}

// Needs at < text.size(), since the lead byte is read before any length check.
Utf8Step DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  uint8_t length = 0;
  char32_t codePoint = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  // 0xC0 and 0xC1 are left out: they could only begin a two-byte form of an ASCII character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    // A lower second byte would spell a code point that fits in two bytes; the bound for 0xF0
    // likewise bars those that fit in three, and the one for 0xF4 those above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // The length is tested first, so that a sequence cut off by the end of the text is never read
  // past it.
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return {};
  for (size_t k = 1; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return {};
    codePoint = codePoint << 6 | (byte(k) & 0x3F);
  }
  return {codePoint, length, true};
}

std::string Utf8ToCodePage(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const auto b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++at;
      continue;
    }
    const Utf8Step step = DecodeUtf8(s, at);
    if (step.wellFormed && step.length <= 3) {
      out += static_cast<char>(UnicodeToCodePage(step.codePoint));
      at += step.length;
    } else {
      // Only one byte is skipped, so decoding resumes at the very next byte and a valid character
      // after a stray byte is kept.
      out += ' ';
      ++at;
    }
  }
  return out;
}

std::string Utf8ToCodePage(std::string_view utf8, bool& lost) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    // ASCII is the same in both, a run at a time.
    const auto ascii = std::find_if(utf8.begin() + static_cast<std::ptrdiff_t>(at), utf8.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const auto runEnd = static_cast<size_t>(ascii - utf8.begin());
    out.append(utf8, at, runEnd - at);
    at = runEnd;
    if (at == utf8.size()) break;
    const Utf8Step step = DecodeUtf8(utf8, at);
    const unsigned char mapped = step.wellFormed ? UnicodeToCodePage(step.codePoint) : '?';
    // Real question marks went out with the ASCII run, so '?' here means a malformed sequence or a
    // character without a byte. The flag is only ever set, so the caller has to clear it
    // beforehand.
    if (mapped == '?') lost = true;
    out += static_cast<char>(mapped);
    at += step.length;
  }
  return out;
}

// Walks the text by the steps of the Utf8ToCodePage form without `lost`. In "aЖb" index 2 gives
// offset 1 + 2 = 3; an index past the end gives the size of the text.
size_t Utf8OffsetOfCodePageByte(std::string_view utf8, size_t index) {
  size_t at = 0;
  for (; index > 0 && at < utf8.size(); --index) at += CodePageStep(utf8, at);
  return at;
}

char32_t FoldedCodePoint(unsigned char byte) { return FoldedKeys()[byte]; }

// Orders by folded code point, not by byte value: ё (U+0451) comes after я (U+044F) although its
// byte is lower. When one text begins the other, the shorter comes first.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const auto& keys = FoldedKeys();
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char32_t ka = keys[static_cast<unsigned char>(a[i])];
    const char32_t kb = keys[static_cast<unsigned char>(b[i])];
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The size test has to come first, as the subtraction would wrap around for a suffix longer than
  // the text.
  return text.size() >= suffix.size() &&
         CompareIgnoringCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  const auto& keys = FoldedKeys();
  const auto same = [&keys](char a, char b) {
    return keys[static_cast<unsigned char>(a)] == keys[static_cast<unsigned char>(b)];
  };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// Compared as unsigned bytes, the appended keys sort as CompareIgnoringCase orders the texts, so a
// plain byte comparison can replace it. What out already holds is kept. text must not view out's
// own buffer, which the resize may move.
void AppendCaseKeys(std::string& out, std::string_view text) {
  const auto& keys = CaseKeys();
  const size_t at = out.size();
  out.resize(at + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out[at + i] = static_cast<char>(keys[static_cast<unsigned char>(text[i])]);
  }
}

}  // namespace orvenna::text
