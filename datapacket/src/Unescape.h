// The unescaping of text values: character references and the five named ones.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ReadFault.h"

namespace orvenna::datapacket::detail {
// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

// Texts and memos: character references and the five named ones, examined by their first
// letter only.
inline void Unescape(std::string_view v, std::string& out) {
  const size_t n = v.size();
  out.resize(n);  // an escape is never shorter than what it stands for
  char* o = out.data();
  size_t i = 0;
  // The next ";", looked up once per stretch so that the pass stays linear.
  constexpr size_t kUnknown = std::string_view::npos - 1;
  size_t semi = kUnknown;
  while (i < n) {
    const auto* found = static_cast<const char*>(std::memchr(v.data() + i, '&', n - i));
    const size_t amp = found ? static_cast<size_t>(found - v.data()) : n;
    std::memcpy(o, v.data() + i, amp - i);
    o += amp - i;
    i = amp;
    if (i == n) break;
    char next = i + 1 < n ? v[i + 1] : 0;
    size_t length = 0;
    char c = 0;
    switch (next) {
      case '#': {
        if (semi == kUnknown || (semi != std::string_view::npos && semi < i + 2)) {
          semi = v.find(';', i + 2);
        }
        if (semi == std::string_view::npos) break;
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
        c = static_cast<char>(value);
        length = semi + 1 - i;
        break;
      }
      case 'l':
        c = '<';
        length = 4;
        break;
      case 'g':
        c = '>';
        length = 4;
        break;
      case 'q':
        c = '"';
        length = 6;
        break;
      case 'a':
        if (i + 2 < n && v[i + 2] == 'p') {
          c = '\'';
          length = 6;
        } else {
          c = '&';
          length = 5;
        }
        break;
      default:
        break;
    }
    if (length == 0) {
      *o++ = '&';
      ++i;
    } else {
      *o++ = c;
      i = std::min(n, i + length);
    }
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
