// A project's icon library: its PNG icons decoded, looked up by name in any letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/image/Png.h"

namespace orvenna::catalogue {

// Icons are images of the PNG codec's.
using image::EncodePng;
using image::RgbaImage;

// Icons wider or higher than this are refused before they are decoded.
inline constexpr uint32_t kLargestIconSide = image::kLargestSide;
// The most that the decoded icons of one folder may take together.
inline constexpr size_t kIconFolderBytes = size_t{256} << 20;

// Decodes PNG bytes; `name` only serves the error text. Raises CatalogueError
// "Cannot load icon "<name>". <decoder's reason>" for anything the decoder rejects, and for
// an image larger than kLargestIconSide in either direction.
RgbaImage DecodePng(std::string_view bytes, const std::string& name);

// Reads and decodes a PNG file (the "Cannot open file" error when it cannot be read).
RgbaImage LoadPngFile(const std::string& path);

struct IconEntry {
  std::string name;  // the file's name with its extension, in the catalogue's code page
  RgbaImage image;
  // The file name's own bytes, which other systems may have written in the code page itself.
  std::string fileName;
};

// The icon library of an open project (FIcons): entries in the order they were found.
class IconList {
 public:
  void Clear() { entries_.clear(); }
  // Keeps the first count entries: those appended later are gone.
  void Truncate(int count) { entries_.resize(static_cast<size_t>(count), {}); }
  // fileName: the file name's bytes when they differ from name.
  void Append(std::string name, RgbaImage image, std::string fileName = {});

  int Count() const { return static_cast<int>(entries_.size()); }
  const IconEntry& At(int index) const { return entries_.at(static_cast<size_t>(index)); }

  // Position of the first entry whose name or file name equals `name` ignoring case; -1
  // when none.
  int IndexOf(std::string_view name) const;
  // The image of that entry, or nullptr.
  const RgbaImage* Find(std::string_view name) const;

 private:
  std::vector<IconEntry> entries_;
};

// Empties `icons`, then appends every "<dir>MarksIcons/*.png" (extension in any letter
// case), sorted by file name. No such folder leaves the list empty without an error. A file
// that does not decode raises its error, and so does the icon that would take the decoded
// icons past kIconFolderBytes; the icons appended before it stay.
void LoadMarkIcons(IconList& icons, const std::string& dir);

}  // namespace orvenna::catalogue
