#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Params.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::datapacket {
namespace {

using recordset::ColumnType;
using recordset::Record;
using recordset::RecordBuilder;
using recordset::RecordLayout;
using recordset::StoredColumn;
using recordset::StoredParam;
using recordset::StoredRecord;
using recordset::StoredTable;

constexpr const char* kMismatch = "Mismatch in datapacket.";
constexpr const char* kNoMetaData = "Datapacket contains no meta data.";
constexpr const char* kInvalidFieldType = "Invalid field type.";
constexpr const char* kInvalidParameter = "Invalid parameter.";
constexpr int kMaxOpenElements = 63;

// A read that stops at a fault; the caller turns it into a DatapacketError that tells where
// in the file the byte `at` lies.
struct Stop {
  const char* message;
  const char* at;
};

[[noreturn]] void FailAt(const char* message, const char* at) { throw Stop{message, at}; }

inline bool Blank(unsigned char c) { return c >= 1 && c <= 32; }
inline bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool Letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

uint32_t Load32(const char* p) {
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8 |
         static_cast<unsigned char>(p[2]) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}
uint32_t Load16(const char* p) {
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8;
}

bool IsBinaryPacket(std::string_view b) {
  if (b.size() >= 4 && Load32(b.data()) == 0x0000ABCD) return true;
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
    if (x != y && !(Letter(x) && (x | 0x20) == (y | 0x20))) return false;
  }
  return true;
}

// The value of the encoding attribute in the declaration's content, or empty.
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

// Skips blanks and the declaration; returns where the elements start. `decl` receives the
// declaration's content.
const char* SkipProlog(const char* p, const char* end, std::string_view* decl) {
  while (p < end && Blank(*p)) ++p;
  if (p == end || *p != '<') FailAt(kMismatch, p);
  const char* q = p + 1;
  while (q < end && Blank(*q)) ++q;
  if (q == end || *q != '?') return p;
  ++q;
  std::string_view rest(q, end - q);
  size_t close = rest.find("?>");
  size_t nul = rest.substr(0, close).find('\0');
  if (nul != std::string_view::npos) FailAt(kMismatch, q + nul);
  if (close == std::string_view::npos) FailAt(kMismatch, end);
  if (decl) *decl = rest.substr(0, close);
  return q + close + 2;
}

// Texts and memos: character references and the five named ones, examined by their first
// letter only.
void Unescape(std::string_view v, std::string& out) {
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
void ParamText(std::string_view v, std::string& out) {
  Unescape(v, out);
  std::erase(out, '\0');
}

// The value of eight digits in a little-endian word, the first one most significant.
inline uint64_t EightDigitsValue(uint64_t w) {
  w -= 0x3030303030303030;
  w = w * 10 + (w >> 8);  // pairs
  return static_cast<uint32_t>((((w & 0x000000FF000000FF) * 0x000F424000000064) +
                                (((w >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
                               32);
}

// Adds the digits from q to at most end on to value and returns where they stop: up to eight
// at a time while eight bytes from q on may be read (before `readable`).
inline const char* AppendDigits(const char* q, const char* end, const char* readable,
                                uint64_t& value) {
  static constexpr uint64_t kScale[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  if constexpr (std::endian::native == std::endian::little) {
    while (readable - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      // The high bit of the first byte that is no digit is set; bytes before it stay clear.
      const uint64_t others =
          ((w + 0x4646464646464646) | (w - 0x3030303030303030)) & 0x8080808080808080;
      const int n = static_cast<int>(
          std::min<ptrdiff_t>(others == 0 ? 8 : std::countr_zero(others) >> 3, end - q));
      if (n == 0) return q;
      // The n digits moved to the top, '0's before them; in two steps, since a shift by 64
      // is undefined, and without a branch on n, which varies from value to value.
      const int half = 4 * (8 - n);
      w = ((w << half) << half) | ((0x3030303030303030 >> (4 * n)) >> (4 * n));
      value = value * kScale[n] + EightDigitsValue(w);
      q += n;
      if (n < 8) return q;
    }
  }
  for (; q < end && Digit(*q); ++q) value = value * 10 + static_cast<uint64_t>(*q - '0');
  return q;
}

// A numeric value counts only when a digit comes before any letter.
bool NumberPresent(std::string_view v) {
  for (unsigned char c : v) {
    if (Digit(c)) return true;
    if (Letter(c)) return false;
  }
  return false;
}

// Moves p past leading blanks and a sign; true when the sign is '-'.
bool SkipBlanksAndSign(const char*& p, const char* end) {
  while (p < end && Blank(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) return *p++ == '-';
  return false;
}

// Optional blanks, optional sign, digits; stops at anything else and keeps the low 32 bits.
int32_t ParseInteger(std::string_view v) {
  const char* p = v.data();
  const char* end = p + v.size();
  const bool negative = SkipBlanksAndSign(p, end);
  uint32_t value = 0;
  while (p < end && Digit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// readable: the end of the text that v lies in, which may be read past v's end.
[[gnu::always_inline]] inline bool ReadInteger(std::string_view v, int32_t& out,
                                               const char* readable = nullptr) {
  // Most values are digits after at most a minus sign: then the number is present and has no
  // blanks to skip.
  const bool negative = !v.empty() && v[0] == '-';
  if (v.size() > size_t{negative} && Digit(v[negative])) {
    uint64_t digits = 0;
    const char* end = v.data() + v.size();
    AppendDigits(v.data() + negative, end, readable ? readable : end, digits);
    const auto value = static_cast<uint32_t>(digits);  // the low 32 bits
    out = static_cast<int32_t>(negative ? 0u - value : value);
    return true;
  }
  if (!NumberPresent(v)) return false;
  out = ParseInteger(v);
  return true;
}

// Digits with at most one point and no exponent, when the digits make an integer that a double
// holds exactly and at most 22 of them follow the point: the quotient of two exact doubles,
// rounded once, is the correctly rounded value that the full conversion gives too. False for
// any other text.
bool ReadPlainDecimal(const char* p, const char* end, const char* readable, double& out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // More than 19 digits may wrap around; such texts go to the full conversion.
  uint64_t digits = 0;
  const char* q = AppendDigits(p, end, readable, digits);
  ptrdiff_t count = q - p;
  ptrdiff_t decimals = 0;
  if (q < end && *q == '.') {
    const char* fraction = ++q;
    q = AppendDigits(fraction, end, readable, digits);
    decimals = q - fraction;
    count += decimals;
  }
  if (count == 0 || count > 19 || decimals > 22 || digits > (uint64_t{1} << 53)) return false;
  if (q < end && (*q == 'e' || *q == 'E')) return false;
  out = static_cast<double>(digits) / kPowers[decimals];
  return true;
}

[[gnu::always_inline]] inline bool ReadFloat(std::string_view v, double& out,
                                             const char* readable = nullptr) {
  const bool minus = !v.empty() && v[0] == '-';
  const char* end = v.data() + v.size();
  if (v.size() > size_t{minus} && Digit(v[minus]) &&
      ReadPlainDecimal(v.data() + minus, end, readable ? readable : end, out)) {
    if (minus) out = -out;
    return true;
  }
  if (!NumberPresent(v)) return false;
  const char* p = v.data();
  const bool negative = SkipBlanksAndSign(p, end);
  // No number after the sign reads as 0, as an integer does.
  double value = 0;
  if (p < end && *p != '+' && *p != '-') {
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return false;
  }
  out = negative ? -value : value;
  return true;
}

// glibc grows a thread's own heap a page at a time, each step under the process's lock on its
// memory map: with every core building rows on fresh memory, that lock is what they wait
// on. Taking the room a chunk's rows will need in large blocks and giving it back first
// leaves it mapped for them.
void ReserveThreadHeap(size_t bytes) {
#if defined(__GLIBC__)
  constexpr size_t kBlock = size_t{60} << 10;  // below the size that malloc maps on its own
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
#else
  (void)bytes;
#endif
}

// Blank-separated integers.
template <class T>
std::vector<T> ParseNumbers(std::string_view v) {
  std::vector<T> numbers;
  size_t i = 0;
  while (true) {
    while (i < v.size() && Blank(v[i])) ++i;
    if (i == v.size()) return numbers;
    size_t start = i;
    while (i < v.size() && !Blank(v[i])) ++i;
    numbers.push_back(static_cast<T>(ParseInteger(v.substr(start, i - start))));
  }
}

bool ReadBoolParam(std::string_view v) {
  if (!v.empty() && (v[0] == 'T' || v[0] == 't')) return true;
  return NumberPresent(v) && ParseInteger(v) != 0;
}

struct Base64Table {
  std::array<int8_t, 256> value;
  Base64Table() {
    value.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    value['='] = -2;
  }
};
const Base64Table kBase64;

#if defined(__x86_64__)
// Decodes whole runs of 16 alphabet characters into 12 bytes each (with 4 bytes to spare
// after them) until a run holds anything else; returns the characters decoded.
[[gnu::target("ssse3")]] size_t DecodeBase64Runs(const unsigned char* p, size_t n,
                                                 unsigned char* o) {
  // Classes of the low and high nibbles: a byte is in the alphabet when they share no bit.
  const __m128i lowClass = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i highClass = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character, by its high nibble ("/" apart), to give its value.
  const __m128i shift = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  size_t done = 0;
  for (; n - done >= 16; done += 16, o += 12) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    __m128i high = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
    __m128i classes = _mm_and_si128(_mm_shuffle_epi8(lowClass, _mm_and_si128(in, nibble)),
                                    _mm_shuffle_epi8(highClass, high));
    if (_mm_movemask_epi8(_mm_cmpgt_epi8(classes, _mm_setzero_si128()))) break;
    __m128i slash = _mm_cmpeq_epi8(in, _mm_set1_epi8('/'));
    __m128i values = _mm_add_epi8(in, _mm_shuffle_epi8(shift, _mm_add_epi8(slash, high)));
    __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    __m128i bytes = _mm_shuffle_epi8(
        quads, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
  }
  return done;
}

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#else
constexpr bool kHaveSsse3 = false;
size_t DecodeBase64Runs(const unsigned char*, size_t, unsigned char*) { return 0; }
#endif

// Characters outside the alphabet (line breaks) are passed over; "=" ends the data.
void DecodeBase64(std::string_view v, std::string& out) {
  // Blocks are stored as whole words: four bytes to spare.
  out.resize(v.size() / 4 * 3 + 3 + 4);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  const auto* end = p + v.size();
  const auto& t = kBase64.value;
  uint32_t acc = 0;
  int have = 0;
  while (p < end) {
    if (have == 0) {
      if (kHaveSsse3) {
        size_t done = DecodeBase64Runs(p, static_cast<size_t>(end - p), o);
        p += done;
        o += done / 4 * 3;
      }
      while (end - p >= 8) {
        int64_t a = t[p[0]], b = t[p[1]], c = t[p[2]], d = t[p[3]];
        int64_t e = t[p[4]], f = t[p[5]], g = t[p[6]], h = t[p[7]];
        if ((a | b | c | d | e | f | g | h) < 0) break;
        uint64_t x = static_cast<uint64_t>(a << 58 | b << 52 | c << 46 | d << 40 | e << 34 |
                                           f << 28 | g << 22 | h << 16);
        x = __builtin_bswap64(x);
        std::memcpy(o, &x, sizeof x);
        o += 6;
        p += 8;
      }
      while (end - p >= 4) {
        int a = t[p[0]], b = t[p[1]], c = t[p[2]], d = t[p[3]];
        if ((a | b | c | d) < 0) break;
        uint32_t x = static_cast<uint32_t>(a) << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<unsigned char>(x >> 16);
        o[1] = static_cast<unsigned char>(x >> 8);
        o[2] = static_cast<unsigned char>(x);
        o += 3;
        p += 4;
      }
      if (p == end) break;
    }
    int s = t[*p++];
    if (s == -2) break;
    if (s < 0) continue;
    acc = acc << 6 | static_cast<uint32_t>(s);
    if (++have == 4) {
      o[0] = static_cast<unsigned char>(acc >> 16);
      o[1] = static_cast<unsigned char>(acc >> 8);
      o[2] = static_cast<unsigned char>(acc);
      o += 3;
      have = 0;
      acc = 0;
    }
  }
  if (have == 2) {
    *o++ = static_cast<unsigned char>(acc >> 4);
  } else if (have == 3) {
    *o++ = static_cast<unsigned char>(acc >> 10);
    *o++ = static_cast<unsigned char>(acc >> 2);
  }
  out.resize(o - reinterpret_cast<unsigned char*>(out.data()));
}

bool KnownSubtype(std::string_view s) {
  static constexpr std::string_view kNames[] = {
      "Autoinc",        "Text",        "Binary",    "Formatted", "Ole",     "Graphics",
      "dBASEOle",       "TypedBinary", "HMemo",     "HBinary",   "Money",   "AccessOle",
      "ADTNestedTable", "FixedChar",   "Reference", "BFile",     "ADTDate", "Guid",
  };
  for (auto n : kNames) {
    if (n == s) return true;
  }
  return false;
}

bool BlobSubtype(std::string_view s) {
  static constexpr std::string_view kNames[] = {"Binary",   "Formatted",   "Ole",   "Graphics",
                                                "dBASEOle", "TypedBinary", "HMemo", "HBinary"};
  for (auto n : kNames) {
    if (n == s) return true;
  }
  return false;
}

// A column name that the writer can put into ROW as an attribute name again.
bool WritableName(std::string_view name) {
  if (name.empty() || name == "RowState") return false;
  for (unsigned char c : name) {
    if (c < 32 || c == '=' || c == '>') return false;
  }
  return true;
}

enum class TagKind { Start, Empty, End, Eof };

inline constexpr uint32_t kNoColumn = ~uint32_t{0};

struct Attr {
  std::string_view name;
  std::string_view value;       // as written, escapes included
  bool escaped = false;         // the value holds a '&'
  uint32_t column = kNoColumn;  // the row column this is the name of, when the scanner knew
};

// A row column's name followed by `="`, compared as two words at the text's position: the
// names of a row's attributes come in column order, and most are short.
class RowKey {
 public:
  // No key for a name that the pattern could not tell exactly.
  static std::optional<RowKey> For(std::string_view name) {
    if (name.empty() || name.size() > 14 || name == "RowState") return std::nullopt;
    for (unsigned char c : name) {
      if (c <= 32 || c == '=' || c == '>') return std::nullopt;
    }
    RowKey k;
    k.length_ = static_cast<uint32_t>(name.size() + 2);
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), name.size());
    bytes[name.size()] = '=';
    bytes[name.size() + 1] = '"';
    std::memcpy(k.words_, bytes, 16);
    for (size_t i = 0; i < 2; ++i) {
      const size_t n = std::min<size_t>(8, k.length_ - std::min<size_t>(k.length_, 8 * i));
      k.masks_[i] = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    }
    return k;
  }
  uint32_t length() const { return length_; }  // of the name with `="`
  // p may be read 16 bytes on.
  bool At(const char* p) const {
    uint64_t w[2];
    std::memcpy(w, p, 16);
    return ((w[0] & masks_[0]) == words_[0]) & ((w[1] & masks_[1]) == words_[1]);
  }

 private:
  uint64_t words_[2] = {0, 0};
  uint64_t masks_[2] = {0, 0};
  uint32_t length_ = 0;
};

struct Tag {
  TagKind kind = TagKind::Eof;
  std::string_view name;
};

class Scanner {
 public:
  Scanner(const char* p, const char* end) : p_(p), end_(end) {}

  const std::vector<Attr>& attrs() const { return attrs_; }
  // The row columns' keys (none where a column has none), tried in order at each attribute.
  void SetRowKeys(const std::vector<std::optional<RowKey>>* keys) { rowKeys_ = keys; }
  // Where the tag that Next gave last starts; the end of the text after the last one.
  const char* tagStart() const { return tagStart_; }
  // Where the next tag is looked for.
  const char* position() const { return p_; }
  void Seek(const char* p) { p_ = p; }

  Tag Next() {
    attrs_.clear();
    Tag tag;
    while (true) {
      while (p_ < end_ && Blank(*p_)) ++p_;
      tagStart_ = p_;
      if (p_ == end_) return tag;
      if (*p_ != '<') FailAt(kMismatch, p_);
      if (end_ - p_ >= 2 && p_[1] == '?') {
        SkipPast(p_ + 2, "?>");
      } else if (end_ - p_ >= 2 && p_[1] == '!') {
        SkipPast(p_ + 2, "-->");
      } else {
        break;
      }
    }
    const char* q = p_ + 1;
    if (q < end_ && *q == '/') {
      const char* name = ++q;
      while (q < end_ && *q != '>' && !Blank(*q)) ++q;
      tag.name = std::string_view(name, q - name);
      while (q < end_ && Blank(*q)) ++q;
      if (q == end_ || *q != '>') FailAt(kMismatch, q);
      p_ = q + 1;
      tag.kind = TagKind::End;
      return tag;
    }
    const char* name = q;
    while (q<end_&& static_cast<unsigned char>(*q)> 32 && *q != '/' && *q != '>') ++q;
    tag.name = std::string_view(name, q - name);
    if (q == end_) FailAt(kMismatch, q);
    if (*q == ' ') {
      p_ = q + 1;
      tag.kind = Attributes();
      return tag;
    }
    p_ = q + 1;
    if (*q == '>') {
      tag.kind = TagKind::Start;
    } else if (*q == '/' && q + 1 < end_ && q[1] == '>') {
      tag.kind = TagKind::Empty;
      p_ = q + 2;
    } else {
      FailAt(kMismatch, q);
    }
    return tag;
  }

 private:
  void SkipPast(const char* from, std::string_view marker) {
    std::string_view rest(from, end_ - from);
    size_t at = rest.find(marker);
    if (at == std::string_view::npos) FailAt(kMismatch, end_);
    p_ = from + at + marker.size();
  }

  TagKind Attributes() {
    const char* p = p_;
    const char* end = end_;
    size_t hint = 0;  // the key the next attribute is tried with first
    while (true) {
      while (p < end && static_cast<unsigned char>(*p) <= 32) ++p;
      if (rowKeys_ && end - p >= 16) {
        // A missing (null) value or two move the next name on by as many columns.
        const size_t stop = std::min(hint + 3, rowKeys_->size());
        size_t k = hint;
        for (; k < stop; ++k) {
          const auto& key = (*rowKeys_)[k];
          if (key && key->At(p)) break;
        }
        if (k < stop) {
          const uint32_t length = (*rowKeys_)[k]->length();
          const char* value = p + length;
          bool escaped;
          const char* close = ValueEnd(value, end, escaped);
          Add(std::string_view(p, length - 2), std::string_view(value, close - value), escaped,
              static_cast<uint32_t>(k));
          p = close + 1;
          hint = k + 1;
          continue;
        }
      }
      if (p == end) FailAt(kMismatch, p);
      if (*p == '>') {
        p_ = p + 1;
        return TagKind::Start;
      }
      if (*p == '/' && p + 1 < end && p[1] == '>') {
        p_ = p + 2;
        return TagKind::Empty;
      }
      const char* name = p;
      auto nameEnds = [end](const char* q) {
        auto c = static_cast<unsigned char>(*q);
        return c <= 32 || c == '=' || c == '>' || (c == '/' && q + 1 < end && q[1] == '>');
      };
      p = NameCandidate(p, end);
      while (p < end && !nameEnds(p)) ++p;
      std::string_view attrName(name, p - name);
      while (p < end && static_cast<unsigned char>(*p) <= 32) ++p;
      if (p == end || *p != '=') break;
      ++p;
      while (p < end && static_cast<unsigned char>(*p) <= 32) ++p;
      if (p == end || *p != '"') break;
      ++p;
      bool escaped;
      const char* close = ValueEnd(p, end, escaped);
      Add(attrName, std::string_view(p, close - p), escaped, kNoColumn);
      p = close + 1;
    }
    // The rest of the attribute list is not read; the tag ends at the next ">".
    const char* close = static_cast<const char*>(std::memchr(p, '>', end - p));
    if (!close) FailAt(kMismatch, end);
    p_ = close + 1;
    return close > p && close[-1] == '/' ? TagKind::Empty : TagKind::Start;
  }

  // Field by field in place: a whole Attr copied from fields just stored stalls the load.
  void Add(std::string_view name, std::string_view value, bool escaped, uint32_t column) {
    Attr& a = attrs_.emplace_back();
    a.name = name;
    a.value = value;
    a.escaped = escaped;
    a.column = column;
  }

  // The first byte from p on that may end an attribute name: a blank or control byte, '=',
  // '>' or '/' (which ends it only before '>'); end when the text ends first. Sixteen bytes
  // at a time where the processor has the instructions.
  static const char* NameCandidate(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32), equals = _mm_set1_epi8('='), gt = _mm_set1_epi8('>'),
                  slash = _mm_set1_epi8('/');
    for (; end - p >= 16; p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v), _mm_cmpeq_epi8(v, equals)),
          _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, slash)));
      if (int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    return p;
  }

  // The closing quote of a value starting at p; a ">" before it ends the tag too early.
  // escaped: whether the value holds a '&'.
  static const char* ValueEnd(const char* p, const char* end, bool& escaped) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
    unsigned amps = 0;
    for (; end - p >= 16; p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, gt))));
      auto here = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
      if (mask != 0) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
        const char* q = p + at;
        if (*q == '>') FailAt(kMismatch, q);
        escaped = amps != 0 || (here & ((1u << at) - 1)) != 0;
        return q;
      }
      amps |= here;
    }
    for (; p < end; ++p) {
      if (*p == '"') {
        escaped = amps != 0;
        return p;
      }
      if (*p == '>') FailAt(kMismatch, p);
      amps |= *p == '&';
    }
    FailAt(kMismatch, end);
#else
    // Most values are short: one pass looks for both bytes; long ones go to memchr.
    const char* q = p;
    for (const char* stop = std::min(end, p + 32); q < stop; ++q) {
      if (*q == '"') {
        escaped = std::memchr(p, '&', q - p) != nullptr;
        return q;
      }
      if (*q == '>') FailAt(kMismatch, q);
    }
    const char* close = static_cast<const char*>(std::memchr(q, '"', end - q));
    if (!close || std::memchr(q, '>', close - q)) FailInValue(q, close ? close : end);
    escaped = std::memchr(p, '&', close - p) != nullptr;
    return close;
#endif
  }

  // A value that a ">" ends too early, or that the text ends.
  [[noreturn]] static void FailInValue(const char* from, const char* stop) {
    const char* gt = static_cast<const char*>(std::memchr(from, '>', stop - from));
    FailAt(kMismatch, gt ? gt : stop);
  }

  const char* p_;
  const char* end_;
  const char* tagStart_ = p_;
  std::vector<Attr> attrs_;
  const std::vector<std::optional<RowKey>>* rowKeys_ = nullptr;
};

// What a FIELD element said about its column, before it is checked.
struct FieldSpec {
  const char* element = nullptr;  // where the FIELD tag starts
  bool hasAttrName = false;
  bool hasTagName = false;
  bool hasFieldName = false;
  bool hasType = false;
  std::string attrName;
  std::string fieldName;
  std::string type;
  bool hasSubtype = false;
  bool hasWidth = false;
  bool hasDecimals = false;
  bool hasCalculated = false;
  StoredColumn column;
};

class Reader {
 public:
  Reader(const char* p, const char* end, const ReadOptions& options)
      : scanner_(p, end), end_(end), options_(options) {}

  StoredTable Read() {
    Tag t;
    if (!NextChild(t)) Fail(kMismatch);
    if (t.name == "DATAPACKET") {
      if (t.kind == TagKind::Start) {
        Tag c;
        bool first = true;
        while (NextChild(c)) {
          if (first && c.name != "METADATA" && c.name != "ROWDATA") Fail(kMismatch);
          first = false;
          Section(c);
        }
      }
    } else if (t.name == "METADATA" || t.name == "ROWDATA") {
      Section(t);
    } else {
      Fail(kMismatch);
    }
    while (NextChild(t)) Section(t);
    if (!haveMetaData_) Fail(kNoMetaData);
    Finish();
    return std::move(table_);
  }

 private:
  // A fault in the structure: the reader stopped at the tag it read last.
  [[noreturn]] void Fail(const char* message) const { FailAt(message, scanner_.tagStart()); }

  // The next child of the innermost open element; false at its end tag (or at the end of
  // the text at the top level).
  bool NextChild(Tag& t) {
    t = scanner_.Next();
    if (t.kind == TagKind::Eof) {
      if (depth_ > 0) Fail(kMismatch);
      return false;
    }
    if (t.kind == TagKind::End) {
      if (depth_ == 0 || t.name != open_[depth_ - 1]) Fail(kMismatch);
      --depth_;
      return false;
    }
    if (depth_ >= kMaxOpenElements) Fail(kMismatch);
    if (t.kind == TagKind::Start) open_[depth_++] = t.name;
    return true;
  }

  void Skip(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    Tag c;
    while (NextChild(c)) Skip(c);
  }

  void Section(const Tag& t) {
    if (t.name == "METADATA" && !haveMetaData_ && !haveRows_) {
      MetaData(t);
    } else if (t.name == "ROWDATA" && !haveRows_) {
      if (!haveMetaData_) Fail(kNoMetaData);
      haveRows_ = true;
      Rows(t);
    } else {
      Skip(t);
    }
  }

  void MetaData(const Tag& t) {
    haveMetaData_ = true;
    Tag c;
    if (t.kind != TagKind::Start || !NextChild(c) || c.name != "FIELDS") Fail(kMismatch);
    Fields(c);
    bool haveParams = false;
    while (NextChild(c)) {
      if (c.name == "PARAMS" && !haveParams) {
        haveParams = true;
        Params(c);
      } else {
        Skip(c);
      }
    }
  }

  void Fields(const Tag& t) {
    if (t.kind == TagKind::Start) {
      Tag c;
      while (NextChild(c)) {
        if (c.name == "FIELD") {
          Field(c);
        } else {
          Skip(c);
        }
      }
    }
    if (table_.columns.empty()) Fail(kMismatch);
  }

  void Field(const Tag& t) {
    FieldSpec f;
    f.element = scanner_.tagStart();
    for (const Attr& a : scanner_.attrs()) FieldAttribute(f, a);
    if (t.kind == TagKind::Start) {
      Tag c;
      while (NextChild(c)) {
        if (c.name == "PARAM") {
          StoredParam p = ParamElement();
          ColumnParam(f, std::move(p));
        }
        Skip(c);
      }
    }
    AddColumn(f);
  }

  void FieldAttribute(FieldSpec& f, const Attr& a) {
    // Names are taken as written: the rows spell them so, escapes and all.
    auto name = [&](bool& seen, std::string& into) {
      if (seen) return;
      seen = true;
      into = a.value;
    };
    auto flag = [&](uint8_t bit) {
      if (EqualNoCase(a.value, "true")) f.column.attributes |= bit;
    };
    if (a.name == "attrname") {
      name(f.hasAttrName, f.attrName);
    } else if (a.name == "tagname") {
      f.hasTagName = true;
    } else if (a.name == "fieldname") {
      name(f.hasFieldName, f.fieldName);
    } else if (a.name == "fieldtype") {
      if (!f.hasType) {
        f.hasType = true;
        f.type = a.value;
      }
    } else if (a.name == "readonly") {
      flag(recordset::kAttrReadOnly);
    } else if (a.name == "required") {
      flag(recordset::kAttrRequired);
    } else if (a.name == "hidden") {
      flag(recordset::kAttrHidden);
    } else if (a.name == "linkfield") {
      flag(recordset::kAttrLinkField);
    } else {
      StoredParam p;
      p.name = a.name;
      ParamText(a.value, p.value);
      ColumnParam(f, std::move(p));
    }
  }

  void ColumnParam(FieldSpec& f, StoredParam p) {
    int32_t number = 0;
    if (p.name == "SUBTYPE") {
      if (!f.hasSubtype) {
        f.hasSubtype = true;
        f.column.subtype = std::move(p.value);
      }
    } else if (p.name == "WIDTH") {
      if (!f.hasWidth && ReadInteger(p.value, number)) {
        f.hasWidth = true;
        f.column.width = static_cast<int16_t>(number);
      }
    } else if (p.name == "DECIMALS") {
      if (!f.hasDecimals && ReadInteger(p.value, number)) {
        f.hasDecimals = true;
        f.column.decimals = static_cast<int16_t>(number);
      }
    } else if (p.name == "CALCULATED") {
      if (!f.hasCalculated) {
        f.hasCalculated = true;
        f.column.calculated = ReadBoolParam(p.value);
      }
    } else {
      f.column.params.push_back(std::move(p));
    }
  }

  void AddColumn(FieldSpec& f) {
    if (!f.hasAttrName) {
      // Columns held in child elements are not part of this format's use.
      if (f.hasTagName) FailAt(kInvalidFieldType, f.element);
      FailAt(kMismatch, f.element);
    }
    if (!f.hasType) FailAt(kInvalidFieldType, f.element);
    StoredColumn& c = f.column;
    std::string_view type = f.type;
    if (type == "i4" || type == "int") {
      c.type = ColumnType::Int32;
    } else if (type == "i2") {
      c.type = ColumnType::Int16;
    } else if (type == "r8") {
      c.type = ColumnType::Float64;
    } else if (type == "boolean") {
      c.type = ColumnType::Boolean;
    } else if (type == "string") {
      // A text column holds at least one byte.
      if (!f.hasWidth || c.width < 1) FailAt(kInvalidParameter, f.element);
      c.type = ColumnType::String;
    } else if (type == "bin.hex") {
      if (!f.hasSubtype && !f.hasWidth) FailAt(kInvalidParameter, f.element);
      if (c.subtype == "Text") {
        c.type = ColumnType::Memo;
      } else if (BlobSubtype(c.subtype)) {
        c.type = ColumnType::Blob;
      } else {
        FailAt(kInvalidFieldType, f.element);
      }
    } else {
      FailAt(kInvalidFieldType, f.element);
    }
    if (!KnownSubtype(c.subtype)) c.subtype.clear();
    if (c.subtype == "Autoinc") c.attributes |= recordset::kAttrReadOnly;
    c.name = f.hasFieldName ? std::move(f.fieldName) : f.attrName;
    std::string written = detail::AttrName(c.name);
    // Written back, each column needs a name of its own in ROW.
    if (!WritableName(written) || !writtenNames_.insert(std::move(written)).second) {
      FailAt(kMismatch, f.element);
    }
    attrNames_.push_back(std::move(f.attrName));
    table_.columns.push_back(std::move(c));
  }

  // The attributes of a PARAM element that the scanner has just read.
  StoredParam ParamElement() {
    StoredParam p;
    p.asElement = true;
    bool haveName = false, haveValue = false, haveType = false;
    for (const Attr& a : scanner_.attrs()) {
      if (a.name == "Name" && !haveName) {
        haveName = true;
        ParamText(a.value, p.name);
      } else if (a.name == "Value" && !haveValue) {
        haveValue = true;
        ParamText(a.value, p.value);
      } else if (a.name == "Type" && !haveType) {
        haveType = true;
        ParamText(a.value, p.typeName);
      } else if (a.name == "Roundtrip") {
        p.roundtrip = true;
      }
    }
    if (!haveValue) Fail(kMismatch);
    return p;
  }

  void Params(const Tag& t) {
    for (const Attr& a : scanner_.attrs()) {
      StoredParam p;
      p.name = a.name;
      ParamText(a.value, p.value);
      TableParam(std::move(p));
    }
    if (t.kind != TagKind::Start) return;
    Tag c;
    while (NextChild(c)) {
      if (c.name == "PARAM") TableParam(ParamElement());
      Skip(c);
    }
  }

  void TableParam(StoredParam p) {
    auto once = [&](std::optional<std::string>& slot) {
      if (!slot) slot = std::move(p.value);
    };
    if (p.name == "AUTOINCVALUE") {
      once(autoIncValue_);
    } else if (p.name == "CHANGE_LOG") {
      once(changeLog_);
    } else if (p.name == "DEFAULT_ORDER") {
      once(defaultOrder_);
    } else {
      table_.params.push_back(std::move(p));
    }
  }

  unsigned Threads() const {
    return options_.threads != 0 ? options_.threads
                                 : std::max(1u, std::thread::hardware_concurrency());
  }

  // What one reader of rows keeps from row to row.
  struct RowState {
    explicit RowState(const RecordLayout& layout, size_t columns)
        : builder(layout), stamp(columns, 0), cursor(columns, columns), cursorRow(columns, 0) {}
    RecordBuilder builder;
    std::vector<uint32_t> stamp;
    std::vector<size_t> cursor;  // of each shared name's first column: its next column
    std::vector<uint32_t> cursorRow;
    uint32_t row = 0;
    std::vector<StoredRecord> records;
  };

  // The rows from the scanner's position on, one chunk of the ROWDATA element: the children
  // up to the first one that starts at or after `limit`, if any (left unread; its start
  // returned), or up to the element's end tag (read; null returned).
  const char* ReadRows(Scanner& scanner, RowState& state, const char* limit) const {
    std::array<std::string_view, kMaxOpenElements> open;
    int depth = 0;
    scanner.SetRowKeys(&rowKeys_);
    for (;;) {
      Tag c = scanner.Next();
      if (c.kind == TagKind::Eof) FailAt(kMismatch, scanner.tagStart());
      if (c.kind == TagKind::End) {
        if (depth == 0) {
          if (c.name != open_[depth_ - 1]) FailAt(kMismatch, scanner.tagStart());
          scanner.SetRowKeys(nullptr);
          return nullptr;
        }
        if (c.name != open[depth - 1]) FailAt(kMismatch, scanner.tagStart());
        --depth;
        continue;
      }
      if (depth == 0 && limit && scanner.tagStart() >= limit) {
        scanner.SetRowKeys(nullptr);
        return scanner.tagStart();
      }
      if (depth_ + depth >= kMaxOpenElements) FailAt(kMismatch, scanner.tagStart());
      if (depth == 0 && c.name == "ROW") Row(scanner.attrs(), state);
      if (c.kind == TagKind::Start) open[depth++] = c.name;
    }
  }

  // Where the chunks of rows after the first one may start: a "<ROW" followed by a blank, '/'
  // or '>', found from evenly spread points. Any of them may lie inside a value; the reader
  // of the chunk before tells, since it must stop exactly there.
  std::vector<const char*> ChunkStarts(const char* from) const {
    std::vector<const char*> starts;
    const size_t size = static_cast<size_t>(end_ - from);
    const size_t chunk = std::max<size_t>(options_.chunkBytes, 1);
    const unsigned threads = Threads();
    size_t count = std::min<size_t>(size / chunk, threads * size_t{2});
    // Each chunk keeps some 64 bytes a column: for a wide table, fewer chunks, so that their
    // state stays within the rows' size.
    const size_t perChunk = 64 * std::max<size_t>(table_.columns.size(), 1);
    count = std::min(count, std::max(size, size_t{16} << 20) / perChunk);
    if (threads < 2 || count < 2 || size < options_.parallelFrom) return starts;
    const std::string_view text(from, size);
    for (size_t i = 1; i < count; ++i) {
      size_t at = size / count * i;
      if (!starts.empty() && text.data() + at <= starts.back()) continue;
      for (; (at = text.find("<ROW", at)) != std::string_view::npos; at += 4) {
        unsigned char next = at + 4 < size ? static_cast<unsigned char>(text[at + 4]) : 0;
        if (next == '/' || next == '>' || (next >= 1 && next <= 32)) break;
      }
      if (at == std::string_view::npos) break;
      starts.push_back(from + at);
    }
    return starts;
  }

  void Rows(const Tag& t) {
    if (t.kind != TagKind::Start) return;
    const RecordLayout layout = table_.Layout();
    size_t n = table_.columns.size();
    nextSame_.assign(n, n);
    shared_.assign(n, 0);
    for (size_t i = n; i-- > 0;) {
      auto [it, fresh] = byName_.try_emplace(attrNames_[i], i);
      if (!fresh) {
        nextSame_[i] = it->second;
        it->second = i;
        shared_[i] = shared_[nextSame_[i]] = 1;
      }
    }
    rowKeys_.assign(n, std::nullopt);
    for (size_t i = 0; i < n; ++i) {
      if (!shared_[i]) rowKeys_[i] = RowKey::For(attrNames_[i]);
    }
    const char* first = scanner_.position();
    std::vector<const char*> starts = ChunkStarts(first);
    if (starts.empty()) {
      RowState state(layout, n);
      ReadRows(scanner_, state, nullptr);
      table_.records = std::move(state.records);
    } else {
      ParallelRows(layout, first, starts);
    }
    --depth_;  // the element's end tag is read
  }

  // Each chunk on a worker, then in file order: a chunk counts when the one before stopped
  // exactly at its start; from the first that does not, the rest is read here in one go. The
  // first fault in file order is the one raised.
  void ParallelRows(const RecordLayout& layout, const char* first,
                    const std::vector<const char*>& starts) {
    struct Chunk {
      Chunk(const char* b, const char* l) : begin(b), limit(l) {}
      const char* begin;
      const char* limit;
      const char* stopped = nullptr;
      const char* after = nullptr;  // past the element's end tag, when the chunk read it
      std::optional<Stop> fault;
      std::optional<RowState> state;
    };
    const size_t n = table_.columns.size();
    std::vector<Chunk> chunks;
    chunks.reserve(starts.size() + 1);
    chunks.emplace_back(first, starts.front());
    for (size_t i = 0; i < starts.size(); ++i) {
      chunks.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : nullptr);
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i; (i = next.fetch_add(1)) < chunks.size();) {
        Chunk& c = chunks[i];
        try {
          ReserveThreadHeap(static_cast<size_t>((c.limit ? c.limit : end_) - c.begin));
          c.state.emplace(layout, n);
          Scanner scanner(c.begin, end_);
          c.stopped = ReadRows(scanner, *c.state, c.limit);
          c.after = scanner.position();
        } catch (const Stop& stop) {
          c.fault = stop;
        } catch (...) {
          c.fault = Stop{nullptr, nullptr};
        }
      }
    };
    const unsigned threads = Threads();
    std::vector<std::thread> workers;
    for (size_t i = 1; i < std::min<size_t>(threads, chunks.size()); ++i)
      workers.emplace_back(work);
    work();
    for (std::thread& w : workers) w.join();

    size_t total = 0;
    size_t used = 0;
    for (; used < chunks.size(); ++used) {
      const Chunk& c = chunks[used];
      if (used > 0 && chunks[used - 1].stopped != c.begin) break;
      if (c.fault && c.fault->message == nullptr) throw std::bad_alloc();
      if (c.fault) throw *c.fault;
      total += c.state->records.size();
    }
    table_.records.reserve(total);
    for (size_t i = 0; i < used; ++i) {
      auto& records = chunks[i].state->records;
      std::move(records.begin(), records.end(), std::back_inserter(table_.records));
      chunks[i].state.reset();
    }
    const Chunk& last = chunks[used - 1];
    if (last.stopped == nullptr) {
      scanner_.Seek(last.after);
      return;
    }
    // A chunk that started inside a value or a nested element: the rest read in one go.
    scanner_.Seek(last.stopped);
    RowState rest(layout, n);
    ReadRows(scanner_, rest, nullptr);
    std::move(rest.records.begin(), rest.records.end(), std::back_inserter(table_.records));
  }

  // The column an attribute of the current row fills; the column count when none (no such
  // name, or the column already has its value).
  size_t ColumnOf(RowState& st, std::string_view name) const {
    const size_t n = attrNames_.size();
    auto it = byName_.find(name);
    if (it == byName_.end()) return n;
    const size_t col = it->second;
    if (shared_[col]) {
      // A name that several columns share goes to the first of them still without a value.
      if (st.cursorRow[col] != st.row) {
        st.cursorRow[col] = st.row;
        st.cursor[col] = col;
      }
      size_t next = st.cursor[col];
      if (next < n) st.cursor[col] = nextSame_[next];
      return next;
    }
    return st.stamp[col] == st.row ? n : col;
  }

  void Row(const std::vector<Attr>& attrs, RowState& st) const {
    ++st.row;
    uint8_t state = 0;
    bool any = false;
    bool haveState = false;
    const size_t n = attrNames_.size();
    for (const Attr& a : attrs) {
      size_t col = a.column;  // known when the scanner matched the name
      if (col == kNoColumn) {
        if (a.name.size() == 8 && a.name == "RowState") {
          int32_t s;
          if (!haveState && ReadInteger(a.value, s)) state = static_cast<uint8_t>(s);
          haveState = true;
          continue;
        }
        col = ColumnOf(st, a.name);
        if (col >= n) continue;
      } else if (st.stamp[col] == st.row) {
        continue;
      }
      st.stamp[col] = st.row;
      if (Value(st.builder, col, a)) any = true;
    }
    st.records.push_back(StoredRecord{state, any ? st.builder.Build() : Record()});
  }

  // The value's bytes are borrowed from the text until the row is built.
  [[gnu::always_inline]] bool Value(RecordBuilder& b, size_t col, const Attr& a) const {
    const std::string_view v = a.value;
    // Tests in the order of how common the types are, rather than a switch: a row's types
    // repeat, which the processor predicts better for plain branches than for one jump table.
    const ColumnType type = table_.columns[col].type;
    if (type == ColumnType::Int32 || type == ColumnType::Int16) {
      int32_t x;
      if (!ReadInteger(v, x, end_)) return false;
      b.SetInt(col, x);
      return true;
    }
    if (type == ColumnType::Float64) {
      double x;
      if (!ReadFloat(v, x, end_)) return false;
      b.SetFloat(col, x);
      return true;
    }
    if (type == ColumnType::String) {
      const auto width = static_cast<size_t>(table_.columns[col].width);
      if (a.escaped) {
        std::string& out = b.BytesToFill(col);
        Unescape(v, out);
        if (out.size() > width) out.resize(width);
      } else {
        b.SetBorrowedBytes(col, v.substr(0, width));
      }
      return true;
    }
    if (type == ColumnType::Memo) {
      if (v.empty()) {
        b.SetBorrowedBytes(col, std::string_view("", 1));
      } else if (a.escaped) {
        Unescape(v, b.BytesToFill(col));
      } else {
        b.SetBorrowedBytes(col, v);
      }
      return true;
    }
    if (type == ColumnType::Blob) {
      DecodeBase64(v, b.BytesToFill(col));
      return true;
    }
    if (v.empty()) return false;  // Boolean
    b.SetBool(col, v[0] == 'T' || v[0] == 't');
    return true;
  }

  void Finish() {
    int32_t number = 0;
    if (autoIncValue_ && ReadInteger(*autoIncValue_, number)) {
      for (const auto& c : table_.columns) {
        if (c.IsAutoIncSubtype()) {
          table_.autoIncValue = number;
          break;
        }
      }
    }
    if (defaultOrder_) {
      auto order = ParseNumbers<int16_t>(*defaultOrder_);
      auto& params = table_.params;
      for (auto it = params.begin(); it != params.end(); ++it) {
        if ((it->name == "PRIMARY_KEY" || it->name == "UNIQUE_KEY") &&
            ParseNumbers<int16_t>(it->value) == order) {
          table_.uniqueOrderParam = it->name;
          params.erase(it);
          break;
        }
      }
      table_.defaultOrder = std::move(order);
    }
    if (changeLog_) {
      // Three numbers an entry; numbers that do not fill one are not an entry.
      auto numbers = ParseNumbers<int32_t>(*changeLog_);
      for (size_t i = 0; i + 3 <= numbers.size(); i += 3) {
        table_.changeLog.push_back({numbers[i], numbers[i + 1], numbers[i + 2]});
      }
    }
  }

  Scanner scanner_;
  std::array<std::string_view, kMaxOpenElements> open_;
  int depth_ = 0;
  bool haveMetaData_ = false;
  bool haveRows_ = false;
  StoredTable table_;
  std::vector<std::string> attrNames_;
  std::vector<std::optional<RowKey>> rowKeys_;  // for the scanner, of the unshared names
  std::unordered_set<std::string> writtenNames_;
  std::optional<std::string> autoIncValue_, changeLog_, defaultOrder_;
  std::unordered_map<std::string_view, size_t> byName_;
  std::vector<size_t> nextSame_;
  std::vector<uint8_t> shared_;  // bytes, not bits: read for every attribute
  const char* end_;
  const ReadOptions& options_;
};

// The error of a read that stopped at `offset` in the file's bytes.
DatapacketError Stopped(const Stop& stop, std::string_view bytes, size_t offset) {
  text::FilePosition at;
  at.offset = offset;
  at.line += static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
  return DatapacketError(stop.message, at);
}

}  // namespace

StoredTable ReadXmlDatapacket(std::string_view bytes) {
  return ReadXmlDatapacket(bytes, ReadOptions{});
}

StoredTable ReadXmlDatapacket(std::string_view bytes, const ReadOptions& options) {
  if (IsBinaryPacket(bytes)) {
    throw DatapacketError("Binary datapackets are not supported.", text::FilePosition{});
  }
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  bool utf8 = false;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    begin += 3;
    utf8 = true;
  }
  try {
    std::string_view decl;
    const char* body = SkipProlog(begin, end, &decl);
    if (!utf8 && EqualNoCase(DeclaredEncoding(decl), "UTF-8") && WellFormedUtf8(bytes)) {
      utf8 = true;
    }
    if (!utf8) return Reader(body, end, options).Read();
  } catch (const Stop& stop) {
    throw Stopped(stop, bytes, static_cast<size_t>(stop.at - bytes.data()));
  }
  const std::string_view source(begin, end - begin);
  std::string converted = text::Utf8ToCodePage(source);
  const char* cbegin = converted.data();
  const char* cend = cbegin + converted.size();
  try {
    return Reader(SkipProlog(cbegin, cend, nullptr), cend, options).Read();
  } catch (const Stop& stop) {
    size_t offset = text::Utf8OffsetOfCodePageByte(source, static_cast<size_t>(stop.at - cbegin));
    throw Stopped(stop, bytes, static_cast<size_t>(begin - bytes.data()) + offset);
  }
}

}  // namespace orvenna::datapacket
