// The icon library: a project's PNG icons loaded and looked up.
#include "orvenna/catalogue/Icons.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

// Decodes at most mostBytes of pixels; the header is checked before anything is decoded.
RgbaImage DecodeWithin(std::string_view bytes, const std::string& name, size_t mostBytes) {
  // Only builds the error; each caller throws it.
  auto refuse = [&](text::Message reason) {
    return CatalogueError(
        text::Message(text::Form("Cannot load icon \"%1\". %2"), {name, std::move(reason)}));
  };
  try {
    image::PngReader png(bytes);
    // The message names the limit for the whole folder, although the allowance passed in may be
    // just what earlier icons left of it.
    if (png.PixelBytes() > mostBytes) {
      throw refuse(
          text::Message(text::Form("The icons of the folder take more than %1 MiB once decoded"),
                        {std::to_string(kIconFolderBytes >> 20)}));
    }
    return png.Decode();
  } catch (const image::PngError& e) {
    throw refuse(e.Said());
  }
}

}  // namespace

RgbaImage DecodePng(std::string_view bytes, const std::string& name) {
  // A picture decoded alone may use the whole folder's allowance.
  return DecodeWithin(bytes, name, kIconFolderBytes);
}

RgbaImage LoadPngFile(const std::string& path) {
  return DecodePng(text::ReadWholeFile(path), path);
}

void IconList::Append(std::string name, RgbaImage image, std::string fileName) {
  entries_.push_back(IconEntry{std::move(name), std::move(image), std::move(fileName)});
}

int IconList::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const IconEntry& entry = entries_[i];
    // Either name matches, in any letter case, and the first entry wins when several do.
    if (text::EqualIgnoringCase(entry.name, name) ||
        (!entry.fileName.empty() && text::EqualIgnoringCase(entry.fileName, name))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The pointer leads into the list's own storage, so use it before the list changes.
const RgbaImage* IconList::Find(std::string_view name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : &entries_[static_cast<size_t>(index)].image;
}

void LoadMarkIcons(IconList& icons, const std::string& dir) {
  namespace fs = std::filesystem;
  // The old icons go first, so if a file fails to load, the list keeps only those loaded before
  // it.
  icons.Clear();
  const std::string folder = marks::IconFolderIn(dir);
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable folder sets the error code and ends the loop, leaving no icons instead
  // of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Kept apart from the loop's code, so one entry whose type cannot be read is skipped without
    // ending the walk.
    std::error_code typeError;
    if (text::EndsWithIgnoringCase(name, ".png") && it->is_regular_file(typeError))
      names.push_back(name);
  }
  // Directory order is unspecified; sorting fixes the icons' indexes and which of them meets the
  // size limit.
  std::sort(names.begin(), names.end());
  size_t left = kIconFolderBytes;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    RgbaImage image = DecodeWithin(text::ReadWholeFile(path), path, left);
    // The icons share one allowance: after two of 1000 bytes, the third may take 2000 less than
    // the full limit.
    left -= image.pixels.size();
    std::string converted = text::Utf8ToCodePage(name);
    // Kept only when the conversion changed the name, so an empty file name means that both are
    // the same.
    std::string fileName = converted == name ? std::string() : name;
    icons.Append(std::move(converted), std::move(image), std::move(fileName));
  }
}

}  // namespace orvenna::catalogue
