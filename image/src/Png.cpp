// The PNG codec over libpng's simplified interface.
#include "orvenna/image/Png.h"

#include <png.h>

namespace orvenna::image {
namespace {

// Releases libpng's state whatever happens.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};

// libpng allocates what a chunk before the pixels claims to hold before it reads it, so a
// few bytes claiming gigabytes must be refused first.
bool ChunksFitTheFile(std::string_view bytes) {
  size_t at = 8;  // the signature
  while (at + 8 <= bytes.size()) {
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    const size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (length > bytes.size() - at - 8) return false;
    if (bytes.substr(at + 4, 4) == "IDAT") return true;  // the pixels are read as they come
    at += 12 + length;                                   // length, type, data, CRC
  }
  return true;  // libpng reports what is missing
}

}  // namespace

struct PngReader::State {
  png_image image{};
  ~State() { png_image_free(&image); }
};

PngReader::PngReader(std::string_view bytes) : state_(std::make_unique<State>()) {
  png_image& image = state_->image;
  image.version = PNG_IMAGE_VERSION;
  if (!ChunksFitTheFile(bytes)) {
    throw PngError(text::Message(text::Form("A chunk is longer than the file")));
  }
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw PngError(image.message);
  }
  if (image.width > kLargestSide || image.height > kLargestSide) {
    throw PngError(text::Message(text::Form("Image larger than %1x%2 pixels"),
                                 {std::to_string(kLargestSide), std::to_string(kLargestSide)}));
  }
  image.format = PNG_FORMAT_RGBA;
  width_ = image.width;
  height_ = image.height;
  // Deflate expands data at most about 1032 times and one bit of a palette image becomes four
  // bytes here, so a header that claims more pixels than that is refused before anything is
  // allocated for them.
  if (PixelBytes() > bytes.size() * 1032 * 32 + (size_t{1} << 20)) {
    throw PngError(text::Message(text::Form("Image too large")));
  }
}

PngReader::~PngReader() = default;

RgbaImage PngReader::Decode() {
  RgbaImage out;
  out.width = width_;
  out.height = height_;
  out.pixels.resize(PixelBytes());
  if (!png_image_finish_read(&state_->image, nullptr, out.pixels.data(), 0, nullptr)) {
    throw PngError(state_->image.message);
  }
  return out;
}

std::string EncodePng(const RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  ImageGuard guard{&png};
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    throw PngError(text::Message(text::Form("Cannot encode icon. %1"), {png.message}));
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    throw PngError(text::Message(text::Form("Cannot encode icon. %1"), {png.message}));
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace orvenna::image
