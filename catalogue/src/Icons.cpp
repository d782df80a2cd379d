#include "orvenna/catalogue/Icons.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

bool HasPngExtension(std::string_view name) {
  return name.size() >= 4 && text::CompareIgnoringCase(name.substr(name.size() - 4), ".png") == 0;
}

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

// Decodes at most mostBytes of pixels; the header is checked before anything is decoded.
RgbaImage DecodeWithin(std::string_view bytes, const std::string& name, size_t mostBytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  auto refuse = [&](const std::string& reason) {
    return CatalogueError("Cannot load icon \"" + name + "\". " + reason);
  };
  if (!ChunksFitTheFile(bytes)) throw refuse("A chunk is longer than the file");
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw refuse(image.message);
  }
  if (image.width > kLargestIconSide || image.height > kLargestIconSide) {
    throw refuse("Image larger than " + std::to_string(kLargestIconSide) + "x" +
                 std::to_string(kLargestIconSide) + " pixels");
  }
  image.format = PNG_FORMAT_RGBA;
  const size_t size = size_t{image.width} * 4 * image.height;
  // Deflate expands data at most about 1032 times and one bit of a palette image becomes four
  // bytes here, so a header that claims more pixels than that is refused before anything is
  // allocated for them.
  if (size > bytes.size() * 1032 * 32 + (size_t{1} << 20)) throw refuse("Image too large");
  if (size > mostBytes) {
    throw refuse("The icons of the folder take more than " +
                 std::to_string(kIconFolderBytes >> 20) + " MiB once decoded");
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(size);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    throw refuse(image.message);
  }
  return out;
}

}  // namespace

RgbaImage DecodePng(std::string_view bytes, const std::string& name) {
  return DecodeWithin(bytes, name, kIconFolderBytes);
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
    throw CatalogueError(std::string("Cannot encode icon. ") + png.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    throw CatalogueError(std::string("Cannot encode icon. ") + png.message);
  }
  bytes.resize(size);
  return bytes;
}

RgbaImage LoadPngFile(const std::string& path) {
  return DecodePng(text::ReadWholeFile(path), path);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return text::CompareIgnoringCase(a, b) == 0;
}

void IconList::Append(std::string name, RgbaImage image, std::string fileName) {
  entries_.push_back(IconEntry{std::move(name), std::move(image), std::move(fileName)});
}

int IconList::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IconEntry& entry = entries_[i];
    if (SameTextIgnoringCase(entry.name, name) ||
        (!entry.fileName.empty() && SameTextIgnoringCase(entry.fileName, name))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const RgbaImage* IconList::Find(std::string_view name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : &entries_[static_cast<size_t>(index)].image;
}

void LoadMarkIcons(IconList& icons, const std::string& dir) {
  namespace fs = std::filesystem;
  icons.Clear();
  const std::string folder = marks::IconFolderIn(dir);
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (HasPngExtension(name) && it->is_regular_file(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  size_t left = kIconFolderBytes;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    RgbaImage image = DecodeWithin(text::ReadWholeFile(path), path, left);
    left -= image.pixels.size();
    std::string converted = text::Utf8ToCodePage(name);
    std::string fileName = converted == name ? std::string() : name;
    icons.Append(std::move(converted), std::move(image), std::move(fileName));
  }
}

}  // namespace orvenna::catalogue
