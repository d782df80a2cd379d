#include "orvenna/text/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "WriteFaultSeam.h"

namespace orvenna::text {
namespace {

std::atomic<int> gFailAt{0};
std::atomic<int> gFailErr{0};

// The seam: true when this operation is the one the test asked to fail.
bool InjectedFailure(int& err) {
  int n = gFailAt.load();
  if (n <= 0) return false;
  if (n == 1) {
    gFailAt = 0;
    err = gFailErr.load();
    return true;
  }
  gFailAt = n - 1;
  return false;
}

std::string Folder(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Makes a rename into the folder of `path` durable.
void SyncFolder(const std::string& path) {
  int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string TempName(const std::string& target) {
  static std::mt19937_64 rng{std::random_device{}()};
  auto slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFULL));
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return folder + "." + base + suffix;
}

// Messages name files by their full path, whatever path the caller was given.
std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

}  // namespace

std::string CannotOpenMessage(const std::string& path, int err) {
  return "Cannot open file \"" + FullPath(path) + "\". " + std::strerror(err);
}

std::string CannotCreateMessage(const std::string& path, int err) {
  return "Cannot create file \"" + FullPath(path) + "\". " + std::strerror(err);
}

std::string ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(CannotOpenMessage(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw FileError(CannotOpenMessage(path, err));
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileError(CannotOpenMessage(path, err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {
  int err = 0;
  if (InjectedFailure(err)) Fail(err);
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_ = TempName(target_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) Fail(errno);
  }
  if (fd_ < 0) Fail(EEXIST);
  // The temporary file was made private; give it the target's permissions before it replaces it.
  if (::fchmod(fd_, mode) != 0) Fail(errno);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void StagedFile::Fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  throw FileError(CannotCreateMessage(target_, err));
}

void StagedFile::Write(std::string_view bytes) {
  constexpr size_t kChunk = 1 << 16;
  while (!bytes.empty()) {
    int err = 0;
    if (InjectedFailure(err)) Fail(err);
    size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    ssize_t written = ::write(fd_, bytes.data(), n);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::Commit() {
  int err = 0;
  if (InjectedFailure(err)) Fail(err);
  if (::fsync(fd_) != 0) Fail(errno);
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail(errno);
  }
  fd_ = -1;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  committed_ = true;
  SyncFolder(target_);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  StagedFile file(path);
  file.Write(bytes);
  file.Commit();
}

bool CopyFileOver(const std::string& from, const std::string& to) noexcept {
  try {
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int err = 0;
    if (InjectedFailure(err)) return false;
    // A second link holds the same bytes without copying them. Files written here are only
    // ever replaced, never rewritten in place, so the copy keeps its bytes when the source
    // is replaced afterwards.
    const std::string temp = TempName(to);
    if (::link(from.c_str(), temp.c_str()) == 0) {
      const bool renamed = std::rename(temp.c_str(), to.c_str()) == 0;
      // Renaming onto a link of the same file succeeds without moving anything.
      ::unlink(temp.c_str());
      if (!renamed) return false;
      SyncFolder(to);
      return true;
    }
    // File systems without hard links get a real copy.
    std::string bytes = ReadWholeFile(from);
    WriteFileAtomically(to, bytes);
    return true;
  } catch (...) {
    return false;
  }
}

namespace testing {
void FailNthFileOperation(int n, int err) {
  gFailErr = err;
  gFailAt = n;
}
}  // namespace testing

}  // namespace orvenna::text
