// The unescaping of text values: character references and the five named ones.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReadFault.h"

namespace orvenna::datapacket::detail {
// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

// Copies the bytes of s from i on up to the next '&' (or n) to o and returns where they stop,
// o moved on as far. The copy runs sixteen bytes at a time, the last step too where the text
// may be read that far (up to `readable`) and o has sixteen bytes of room: a store past the
// bytes that count stays within the output, which is never ahead of the input.
inline size_t CopyToAmpersand(const char* s, size_t i, size_t n, const char* readable, bool room,
                              char*& o) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&');
  for (; n - i >= 16; i += 16, o += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, amp))) {
      const auto k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      o += k;
      return i + k;
    }
  }
  if (i < n && room && readable - (s + i) >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, amp))) |
                      (1u << (n - i));  // the value's end
    const auto k = static_cast<size_t>(__builtin_ctz(mask));
    o += k;
    return i + k;
  }
#else
  (void)readable;
  (void)room;
#endif
  for (; i < n && s[i] != '&'; ++i) *o++ = s[i];
  return i;
}

// The first ';' in v from `from` on: most references end within a few bytes, looked through
// without a call.
inline size_t NextSemicolon(std::string_view v, size_t from) {
  constexpr size_t kNear = 8;
  for (size_t j = from, stop = std::min(v.size(), from + kNear); j < stop; ++j) {
    if (v[j] == ';') return j;
  }
  return from + kNear < v.size() ? v.find(';', from + kNear) : std::string_view::npos;
}

// What a '&' followed by a byte stands for and how many bytes it takes, when the byte is no
// '#'; a '&' alone where the byte starts no named reference.
struct NamedReference {
  char c;
  uint8_t length;
};
inline constexpr auto kNamedReferences = [] {
  std::array<NamedReference, 256> t{};
  t.fill({'&', 1});
  t['l'] = {'<', 4};
  t['g'] = {'>', 4};
  t['q'] = {'"', 6};
  t['a'] = {'&', 5};  // "&apos;" when a 'p' follows
  return t;
}();

// Texts and memos: character references and the five named ones, examined by their first
// letter only. The named ones come from a table rather than a switch: which one follows
// which in a text is as good as random, and a mispredicted jump costs more than the load.
// readable: the end of the text that v lies in, which may be read past v's end.
inline void Unescape(std::string_view v, std::string& out, const char* readable = nullptr) {
  const size_t n = v.size();
  // An escape is never shorter than what it stands for; the rest is room for the last step.
  const bool room = readable != nullptr;
  out.resize(room ? n + 16 : n);
  char* o = out.data();
  size_t i = 0;
  // The next ";", looked up once per stretch so that the pass stays linear.
  constexpr size_t kUnknown = std::string_view::npos - 1;
  size_t semi = kUnknown;
  while (i < n) {
    i = CopyToAmpersand(v.data(), i, n, readable, room, o);
    if (i == n) break;
    const char next = i + 1 < n ? v[i + 1] : 0;
    const char after = i + 2 < n ? v[i + 2] : 0;
    NamedReference r = kNamedReferences[static_cast<unsigned char>(next)];
    // Without a branch, as for the table.
    const bool apos = (next == 'a') & (after == 'p');
    r.c = apos ? '\'' : r.c;
    r.length = apos ? uint8_t{6} : r.length;
    if (next == '#') {
      if (semi == kUnknown || (semi != std::string_view::npos && semi < i + 2)) {
        semi = NextSemicolon(v, i + 2);
      }
      if (semi != std::string_view::npos) {
        unsigned value = 0;
        size_t j = i + 2;
        if (j < semi && v[j] == 'x') {
          for (++j; j < semi; ++j) {
            unsigned char h = v[j];
            unsigned d = Digit(h)                                   ? h - '0'
                         : ((h | 0x20) >= 'a' && (h | 0x20) <= 'f') ? (h | 0x20) - 'a' + 10
                                                                    : 16;
            if (d == 16) break;
            value = (value * 16 + d) & 0xFF;
          }
        } else {
          for (; j < semi && Digit(v[j]); ++j) value = (value * 10 + (v[j] - '0')) & 0xFF;
        }
        *o++ = static_cast<char>(value);
        i = semi + 1;
        continue;
      }
    }
    *o++ = r.c;
    i = std::min(n, i + r.length);
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// Parameter texts lose their zero bytes: the writer could not give them back.
inline void ParamText(std::string_view v, std::string& out) {
  Unescape(v, out);
  std::erase(out, '\0');
}

}  // namespace
}  // namespace orvenna::datapacket::detail
