// The markup of a datapacket, tag by tag, with fast paths for the names and values of rows.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ReadFault.h"

namespace orvenna::datapacket::detail {
// Local to the file that reads rows, as the row loop needs it to be inlined.
namespace {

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

}  // namespace
}  // namespace orvenna::datapacket::detail
