// The icon folders that exports read: found by name as the catalogues' systems find them,
// never outside the folder.
#pragma once

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {

struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return text::CompareIgnoringCase(a, b) < 0;
  }
};

// The name with every backslash turned into '/'.
std::string Slashed(std::string_view name);

// An icon file found in the icon folder: its bytes (when asked for), its attributes and
// those of the folders on its way.
struct FoundIcon {
  std::string content;
  struct stat st {};
  std::vector<struct stat> folders;
};

// An icon folder as one export sees it. Each folder in it is listed at most once, and files
// are opened relative to it without following links, so that nothing outside it is read: a
// link, or anything else that is not a regular file, counts as missing.
class IconFolder {
 public:
  explicit IconFolder(std::string root) : root_(std::move(root)) {}

  // The file of a packable name (code page, '/' between folders), its bytes read when read
  // is set. File names of this system are UTF-8; each part is taken as spelled when it
  // exists, otherwise the folder's first entry of that name ignoring case, as on the systems
  // the catalogues come from.
  std::optional<FoundIcon> Find(const std::string& name, bool read = true);

 private:
  struct Listing {
    std::unordered_set<std::string> spelled;              // UTF-8 names
    std::map<std::string, std::string, CaseLess> folded;  // code-page name: first UTF-8 name
    const std::string* Match(const std::string& part) const;
  };

  // The entries of the folder open on dir (relative to the root), links left out.
  const Listing& ListingOf(int dir, const std::string& relative);

  std::string root_;
  std::map<std::string, Listing> listings_;
};

// Which folder a KML file names for each icon: the program's when its icon folder holds the
// icon (or neither holds it), else the catalogue's. Shared by the writers of one export on
// any thread; each name is looked up once.
class IconPlaces {
 public:
  // Folders ending in '/', whose marks::kIconFolder holds the icons.
  IconPlaces(std::string programDir, std::string projectDir);
  const std::string& DirOf(const std::string& iconName);

 private:
  std::mutex lock_;
  const std::string programDir_, projectDir_;
  IconFolder program_, project_;
  std::unordered_map<std::string, bool> inProject_;
};

}  // namespace orvenna::exchange
