// Icons looked up in a folder without leaving it, and the folder a KML names for each.
#include "IconFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "orvenna/exchange/Kmz.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// Closes a descriptor whatever happens.
struct Descriptor {
  // -1 stands for no descriptor, which both the destructor and Reset leave alone.
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // Takes over f, so the caller must give up its own claim to it or it is closed twice.
  void Reset(int f) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

}  // namespace

std::string Slashed(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// Every part between slashes must be a real name, which keeps a path from climbing out of the
// folder: "flags\red.png" passes, while "/red.png", "flags/", "a//b.png" and "../red.png" do not.
bool IsPackableIconName(std::string_view iconName) {
  std::string name = Slashed(iconName);
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string_view part = std::string_view(name).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Expects a name that IsPackableIconName accepts, with its backslashes already turned.
// "flags/red.png" is walked in two rounds: match and open "flags" in the root, then match and open
// "red.png" in that folder.
std::optional<FoundIcon> IconFolder::Find(const std::string& name, bool read) {
  Descriptor dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::nullopt;
  FoundIcon found;
  std::string relative;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    const std::string* entry = ListingOf(dir.fd, relative).Match(part);
    if (entry == nullptr) return std::nullopt;
    const bool last = end == std::string::npos;
    // O_NOFOLLOW guards only the last part of a path, hence one openat per part; it also refuses a
    // link put there after the listing. O_NONBLOCK keeps the open of a FIFO from waiting until
    // S_ISREG can refuse it.
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
    Descriptor next(::openat(dir.fd, entry->c_str(), flags));
    struct stat st {};
    if (next.fd < 0 || ::fstat(next.fd, &st) != 0) return std::nullopt;
    // The path is built from the names on disk, so "Flags" and "flags" that match the same folder
    // share one listing.
    relative += *entry;
    if (last) {
      if (!S_ISREG(st.st_mode)) return std::nullopt;
      if (read) found.content = text::ReadOpenFile(next.fd, root_ + relative);
      found.st = st;
      return found;
    }
    found.folders.push_back(st);
    relative.push_back('/');
    // The descriptor changes owner here; without the -1, next would close the folder that dir now
    // uses.
    dir.Reset(next.fd);
    next.fd = -1;
    start = end + 1;
  }
}

// The pointer leads into the listing and stays valid because listings_ drops nothing.
const std::string* IconFolder::Listing::Match(const std::string& part) const {
  auto exact = spelled.find(text::CodePageToUtf8(part));
  if (exact != spelled.end()) return &*exact;
  auto other = folded.find(part);
  return other == folded.end() ? nullptr : &other->second;
}

// The entry is made before the folder is read, so a folder that cannot be listed stays empty and
// is not tried again.
const IconFolder::Listing& IconFolder::ListingOf(int dir, const std::string& relative) {
  auto [it, added] = listings_.try_emplace(relative);
  if (!added) return it->second;
  Listing& listing = it->second;
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and dir stays
  // open for openat. The duplicate shares its read position with dir, hence the rewind.
  int copy = ::dup(dir);
  DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
  if (stream == nullptr) {
    if (copy >= 0) ::close(copy);
    return listing;
  }
  ::rewinddir(stream);
  while (const dirent* e = ::readdir(stream)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    bool link = e->d_type == DT_LNK;
    // Some file systems do not report the type; then fstatat decides, and an entry it cannot
    // examine is left out like a link.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      link = ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
    }
    if (link) continue;
    listing.spelled.insert(entry);
    listing.folded.try_emplace(text::Utf8ToCodePage(entry), entry);
  }
  ::closedir(stream);
  return listing;
}

// The folders are built from the members, not from the parameters, which are already moved from;
// this relies on the directories being declared before them.
IconPlaces::IconPlaces(std::string programDir, std::string projectDir)
    : programDir_(std::move(programDir)),
      projectDir_(std::move(projectDir)),
      program_(marks::IconFolderIn(programDir_)),
      project_(marks::IconFolderIn(projectDir_)) {}

// The lock covers the answers and both IconFolder caches, which have none of their own. The
// returned reference is to a const member, so it may be used after the lock is released.
const std::string& IconPlaces::DirOf(const std::string& iconName) {
  if (!IsPackableIconName(iconName)) return programDir_;
  const std::lock_guard<std::mutex> hold(lock_);
  auto [it, added] = inProject_.try_emplace(iconName, false);
  if (added) {
    const std::string name = Slashed(iconName);
    it->second = !program_.Find(name, false) && project_.Find(name, false);
  }
  return it->second ? projectDir_ : programDir_;
}

}  // namespace orvenna::exchange
