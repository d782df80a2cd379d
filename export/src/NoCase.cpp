/*
 * Turns each byte value into the code point of its lower-case letter once, in a table of 256 keys,
 * and compares strings by looking their bytes up in it.
 */
#include "NoCase.h"

#include <array>

#include "orvenna/text/CodePage.h"

namespace orvenna::exporting {
namespace {

char32_t LowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
  // These capitals stand 0x50 below their small letters: 0x0401 gives 0x0451.
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ..Џ
  if (c == 0x0490) return 0x0491;                   // Ґ
  return c;
}

const std::array<char32_t, 256>& Keys() {
  static const std::array<char32_t, 256> keys = [] {
    std::array<char32_t, 256> k{};
    for (int b = 0; b < 256; ++b) {
      k[static_cast<size_t>(b)] = LowerCase(text::CodePageToUnicode(static_cast<unsigned char>(b)));
    }
    return k;
  }();
  return keys;
}

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
  const auto& keys = Keys();
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a byte from 0x80 up could become a negative index.
    char32_t ka = keys[static_cast<unsigned char>(a[i])];
    char32_t kb = keys[static_cast<unsigned char>(b[i])];
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace orvenna::exporting
