#include "orvenna/catalogue/Icons.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <limits>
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

}  // namespace

RgbaImage DecodePng(std::string_view bytes, const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  auto fail = [&] { return CatalogueError("Cannot load icon \"" + name + "\". " + image.message); };
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw fail();
  image.format = PNG_FORMAT_RGBA;
  const size_t stride = size_t{image.width} * 4;
  // Deflate expands data at most about 1032 times and one bit of a palette image becomes four
  // bytes here, so a header that claims more pixels than that is refused before anything is
  // allocated for them.
  const size_t mostPixelBytes = bytes.size() * 1032 * 32 + (size_t{1} << 20);
  if (image.height != 0 && (stride > std::numeric_limits<size_t>::max() / image.height ||
                            stride * image.height > mostPixelBytes)) {
    throw CatalogueError("Cannot load icon \"" + name + "\". Image too large");
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(stride * image.height);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) throw fail();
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

void IconList::Append(std::string name, RgbaImage image) {
  entries_.push_back(IconEntry{std::move(name), std::move(image)});
}

int IconList::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (SameTextIgnoringCase(entries_[i].name, name)) return static_cast<int>(i);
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
  const std::string folder = dir + kIconsFolder + "/";
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (HasPngExtension(name) && it->is_regular_file(typeError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    RgbaImage image = LoadPngFile(folder + name);
    icons.Append(text::Utf8ToCodePage(name), std::move(image));
  }
}

}  // namespace orvenna::catalogue
