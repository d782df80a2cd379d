// A lock on a folder, held by one process at a time.
#include "orvenna/text/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace orvenna::text {
namespace {

// The name of the program file of process pid: the executable's file name where this user may
// see it, else the (possibly shortened) name the kernel keeps.
std::string ProgramOf(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string link(4096, '\0');
  const ssize_t n = ::readlink((proc + "/exe").c_str(), link.data(), link.size());
  if (n > 0 && static_cast<size_t>(n) < link.size()) {
    link.resize(static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (link.ends_with(kDeleted)) link.resize(link.size() - kDeleted.size());
    return link.substr(link.find_last_of('/') + 1);
  }
  std::string comm;
  std::getline(std::ifstream(proc + "/comm"), comm);
  return comm;
}

template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<LockHolder> FindLockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  // A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 08:01:1311 0 EOF", the holder's
  // pid and the file's device (hexadecimal major and minor) and inode; lines of waiters have
  // "->" after the number.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 6 || w[1] != "FLOCK") continue;
    std::string_view file = w[5];
    const size_t first = file.find(':'), second = file.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    int pid = 0;
    if (!ParseNumber(file.substr(0, first), major, 16) ||
        !ParseNumber(file.substr(first + 1, second - first - 1), minor, 16) ||
        !ParseNumber(file.substr(second + 1), inode) || !ParseNumber(w[4], pid)) {
      continue;
    }
    if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev) || inode != st.st_ino ||
        pid <= 0 || pid == ::getpid()) {
      continue;
    }
    return LockHolder{pid, ProgramOf(pid)};
  }
  return std::nullopt;
}

FolderLock::FolderLock(const std::string& folder, Mode mode, std::chrono::milliseconds wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto until = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    if (::flock(fd, operation) == 0) {
      fd_ = fd;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // The file system keeps no locks (ENOLCK, EOPNOTSUPP, ...): as unlocked as before.
      ::close(fd);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  std::optional<LockHolder> holder = FindLockHolder(fd);
  ::close(fd);
  throw FolderBusy("\"" + folder + "\" is locked", std::move(holder));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvenna::text
