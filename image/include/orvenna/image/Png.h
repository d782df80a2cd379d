// The PNG codec: images of 8-bit RGBA pixels to and from PNG bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/text/Error.h"

namespace orvenna::image {

// A decoded image: 8-bit red, green, blue and alpha per pixel, rows top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// Images wider or higher than this are refused before they are decoded.
inline constexpr uint32_t kLargestSide = 1024;

// What the codec refuses; what() is the reason, without a full stop.
class PngError : public text::Error {
 public:
  using text::Error::Error;
};

// Reads the header of PNG bytes at once, so that the size of the pixels is known before
// they are decoded. Refuses (PngError) a chunk longer than the bytes, anything the decoder
// rejects, a side longer than kLargestSide, and more pixels than the bytes could hold. The
// bytes must outlive the reader.
class PngReader {
 public:
  explicit PngReader(std::string_view bytes);
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  size_t PixelBytes() const { return size_t{width_} * 4 * height_; }
  // Once only.
  RgbaImage Decode();

 private:
  struct State;
  std::unique_ptr<State> state_;  // libpng's
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// PNG bytes of the image; PngError "Cannot encode icon. <reason>" when libpng refuses.
std::string EncodePng(const RgbaImage& image);

}  // namespace orvenna::image
