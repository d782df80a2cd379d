// Base64 values decoded, sixteen characters at a time where the processor can.
#include "Base64Decode.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvenna::datapacket::detail {
namespace {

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

}  // namespace

const std::array<int8_t, 256> kBase64Values = Base64Table().value;

#if defined(__x86_64__)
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
const bool kHaveSsse3 = false;
size_t DecodeBase64Runs(const unsigned char*, size_t, unsigned char*) { return 0; }
#endif

}  // namespace orvenna::datapacket::detail
