// Deflating in blocks against zlib's single stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "orvenna/exchange/Deflate.h"

namespace orvenna::exchange {
namespace {

// Words from a small vocabulary, so that most matches reach back into earlier blocks.
std::string Text(size_t size, unsigned seed) {
  static const char* const kWords[] = {"<Placemark>", "<name>", "Pier ", "59.9375,",
                                       "30.5 ",       "\r\n",   "&amp;", "\xC4\xEE\xEC "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += kWords[random() % std::size(kWords)];
  text.resize(size);
  return text;
}

std::string Inflate(const std::string& stream, size_t size) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out(size + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

uint32_t Crc(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::string SingleDeflate(const std::string& text, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Blocks far smaller than the 32 KiB window, so that a dictionary spans several blocks and
// pieces, and blocks of the window's size and more.
TEST(DeflateTest, BlocksJoinIntoOneStreamOfTheSameText) {
  struct Case {
    const char* what;
    size_t size;
    size_t block;
    std::vector<size_t> cuts;  // where the text is cut into pieces
  };
  const Case cases[] = {
      {"empty", 0, 4096, {}},
      {"one byte", 1, 4096, {}},
      {"one block less a byte", 4095, 4096, {}},
      {"exactly one block", 4096, 4096, {}},
      {"one block and a byte", 4097, 4096, {}},
      {"many small blocks", 200000, 4096, {}},
      {"pieces across blocks", 100000, 4096, {0, 1, 4095, 4097, 4097, 50000, 99999}},
      {"blocks of the window", 300000, 32768, {32768, 65537}},
      {"large blocks", 2 * kDeflateBlock + 5, kDeflateBlock, {17, kDeflateBlock + 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Text(c.size, static_cast<unsigned>(c.size));
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (size_t cut : c.cuts) {
      pieces.push_back(std::string_view(text).substr(from, cut - from));
      from = cut;
    }
    pieces.push_back(std::string_view(text).substr(from));
    ASSERT_LE(pieces.size(), 8u);
    pieces.resize(8);  // passed as an initializer list of eight, the rest empty
    std::string reference;
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      DeflatedBytes out = DeflateInBlocks(
          {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6], pieces[7]},
          9, threads, c.block);
      EXPECT_EQ(out.size, text.size());
      EXPECT_EQ(out.crc, Crc(text));
      EXPECT_EQ(Inflate(out.stream, text.size()), text);
      // The same stream whatever the number of workers.
      if (reference.empty()) reference = out.stream;
      EXPECT_EQ(out.stream, reference);
    }
  }
}

TEST(DeflateTest, OneBlockIsASingleDeflateAndManyCostLittle) {
  const std::string text = Text(1 << 20, 7);
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    const std::string single = SingleDeflate(text, level);
    EXPECT_EQ(DeflateInBlocks({text}, level, 2, text.size()).stream, single);
    // Eight blocks, each primed with the window before it: well within a percent.
    const DeflatedBytes blocks = DeflateInBlocks({text}, level, 4, text.size() / 8);
    EXPECT_LT(static_cast<double>(blocks.stream.size()), 1.01 * static_cast<double>(single.size()));
  }
}

}  // namespace
}  // namespace orvenna::exchange
