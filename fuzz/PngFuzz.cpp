// Any bytes as an icon: decoding stays within the icon bounds, and what decodes encodes and
// decodes again to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Icons.h"

using orvenna::catalogue::CatalogueError;
using orvenna::catalogue::DecodePng;
using orvenna::catalogue::EncodePng;
using orvenna::catalogue::kLargestIconSide;
using orvenna::catalogue::RgbaImage;

// CatalogueError is the one exception that counts as a proper refusal; any other type leaves the
// function and ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RgbaImage image;
  try {
    image = DecodePng(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.png");
  } catch (const CatalogueError&) {
    return 0;
  }
  // The width is widened before the multiplication, so the product is formed in size_t; a 2 by 3
  // image must hold 24 bytes.
  if (image.width > kLargestIconSide || image.height > kLargestIconSide ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    std::fprintf(stderr, "decoded %ux%u into %zu bytes\n", image.width, image.height,
                 image.pixels.size());
    std::abort();
  }
  if (image.width == 0 || image.height == 0) return 0;
  // No try surrounds this: a CatalogueError here means that the encoder's own output was refused,
  // and that has to end the run.
  RgbaImage again = DecodePng(EncodePng(image), "again.png");
  if (again.width != image.width || again.height != image.height || again.pixels != image.pixels) {
    std::fprintf(stderr, "encoded and decoded again differently\n");
    std::abort();
  }
  return 0;
}
