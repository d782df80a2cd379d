// The start of a datapacket: its form, its declaration and its character set.
#include "Prolog.h"

#include <cstdint>

#include "ReadFault.h"

namespace orvenna::datapacket::detail {

namespace {

// Reads four bytes in little-endian order whatever the host's own order; the caller must have
// checked that they are there. The top byte is widened before its shift, since a byte of 0x80 or
// more moved up by 24 would not fit an int.
uint32_t Load32(const char* p) {
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8 |
         static_cast<unsigned char>(p[2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}
uint32_t Load16(const char* p) {
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8;
}

}  // namespace

bool IsBinaryPacket(std::string_view b) {
  if (b.size() >= 4 && Load32(b.data()) == 0x0000ABCD) return true;
  // The second mark counts only together with two 16-bit numbers of at most 3 after it, hence the
  // eight bytes.
  return b.size() >= 8 && Load32(b.data()) == 0xBDE01996 && Load16(b.data() + 4) <= 3 &&
         Load16(b.data() + 6) <= 3;
}

bool WellFormedUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  auto cont = [&](const unsigned char* q, unsigned char lo) {
    return q < end && *q >= lo && *q <= 0xBF;
  };
  while (p < end) {
    unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF && cont(p + 1, 0x80)) {
      p += 2;
    } else if (b == 0xE0 && cont(p + 1, 0xA0) && cont(p + 2, 0x80)) {
      // A second byte below 0xA0 after 0xE0 would spell a character that fits in two bytes, so it
      // is refused, as are the lead bytes 0xC0 and 0xC1.
      p += 3;
    } else if (b >= 0xE1 && b <= 0xEF && cont(p + 1, 0x80) && cont(p + 2, 0x80)) {
      p += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Setting bit 0x20 folds the case of letters only: '@' and '`' also differ in just that bit,
    // so x must be a letter. Then y is one too.
    if (x != y && !(Letter(x) && (x | 0x20) == (y | 0x20))) return false;
  }
  return true;
}

std::string_view DeclaredEncoding(std::string_view decl) {
  size_t i = 0;
  auto skip = [&] {
    while (i < decl.size() && Blank(decl[i])) ++i;
  };
  skip();
  while (i < decl.size() && !Blank(decl[i])) ++i;  // the target, "xml"
  while (true) {
    skip();
    size_t nameStart = i;
    while (i < decl.size() && !Blank(decl[i]) && decl[i] != '=') ++i;
    std::string_view name = decl.substr(nameStart, i - nameStart);
    skip();
    // Text that is not name="value" ends the search with an empty result, as does the end of the
    // declaration.
    if (name.empty() || i >= decl.size() || decl[i] != '=') return {};
    ++i;
    skip();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    char quote = decl[i++];
    size_t close = decl.find(quote, i);
    if (close == std::string_view::npos) return {};
    std::string_view value = decl.substr(i, close - i);
    i = close + 1;
    if (EqualNoCase(name, "encoding")) return value;
  }
}

const char* SkipProlog(const char* p, const char* end, std::string_view* decl) {
  while (p < end && Blank(*p)) ++p;
  if (p == end || *p != '<') FailAt(kMismatch, p);
  const char* q = p + 1;
  while (q < end && Blank(*q)) ++q;
  // Without a declaration the result points at the '<' of the first element, and `decl` is left as
  // it was.
  if (q == end || *q != '?') return p;
  ++q;
  std::string_view rest(q, end - q);
  size_t close = rest.find("?>");
  // Without a "?>" this searches all the rest, so a NUL is reported at its own place before the
  // missing end is reported at `end`.
  size_t nul = rest.substr(0, close).find('\0');
  if (nul != std::string_view::npos) FailAt(kMismatch, q + nul);
  if (close == std::string_view::npos) FailAt(kMismatch, end);
  if (decl) *decl = rest.substr(0, close);
  return q + close + 2;
}

}  // namespace orvenna::datapacket::detail
