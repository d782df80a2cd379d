// The PNG codec on its own: the header before the pixels, and its refusals' reasons.
#include <gtest/gtest.h>

#include <string>

#include "orvenna/image/Png.h"

namespace orvenna::image {
namespace {

RgbaImage Filled(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, {}};
  image.pixels.resize(size_t{width} * height * 4);
  // The cast keeps the low eight bits, so index 37 gives 259 - 256 = 3. Neighbouring bytes differ,
  // which makes swapped channels or shifted rows show up in a comparison.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
  return image;
}

TEST(PngReaderTest, TellsTheSizeBeforeDecodingAndDecodesWhatWasEncoded) {
  const RgbaImage image = Filled(9, 4);
  const std::string bytes = EncodePng(image);
  PngReader reader(bytes);
  EXPECT_EQ(reader.Width(), 9u);
  EXPECT_EQ(reader.Height(), 4u);
  // Nine by four pixels of four bytes make 144, known before any pixel is decoded.
  EXPECT_EQ(reader.PixelBytes(), 9u * 4 * 4);
  const RgbaImage back = reader.Decode();
  EXPECT_EQ(back.width, 9u);
  EXPECT_EQ(back.height, 4u);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(PngReaderTest, RefusalsSayWhyWithoutNamingAFile) {
  std::string damaged = EncodePng(Filled(3, 3));
  const size_t pixels = damaged.find("IDAT") + 4;  // the header is whole, the pixels are not
  // Exclusive or with a mask that is not zero changes each of the four bytes, whatever the encoder
  // wrote there.
  for (size_t i = pixels; i < pixels + 4; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  std::string claims = EncodePng(Filled(1, 1));
  // The PNG signature takes bytes 0 to 7, so byte 8 is the highest byte of the first chunk's
  // big-endian length.
  claims[8] = '\x7f';  // the header chunk claims far more bytes than follow
  const struct {
    const char* what;
    std::string bytes;
    // Left empty where the wording is not fixed and only the refusal counts.
    std::string reason;
  } cases[] = {
      {"no PNG", "plain text", ""},
      {"a chunk longer than the file", claims, "A chunk is longer than the file"},
      {"too wide", EncodePng(Filled(kLargestSide + 1, 1)), "Image larger than 1024x1024 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      PngReader reader(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const PngError& e) {
      if (!c.reason.empty()) {
        EXPECT_EQ(std::string(e.what()), c.reason);
      }
      EXPECT_EQ(std::string(e.what()).find("Cannot load"), std::string::npos);
    }
  }
  // Built outside EXPECT_THROW because the constructor must accept the whole header; the damage
  // may surface only in Decode.
  PngReader reader(damaged);
  EXPECT_THROW(reader.Decode(), PngError);
}

}  // namespace
}  // namespace orvenna::image
