// Files written whole or not at all.
#include "orvenna/text/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "MappedFile.h"
#include "WriteFaultSeam.h"
#include "orvenna/text/HugePages.h"
#include "orvenna/text/Parallel.h"

namespace orvenna::text {
namespace {

std::atomic<int> gFailAt{0};
std::atomic<int> gFailErr{0};
std::atomic<int> gPermissionErr{0};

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

// Gives the file open on fd these permissions where the file system can. One that keeps no
// permissions (FAT through FUSE, say) refuses the change, which stops no write; returns 0 or
// the errno of any other failure.
int ChangeMode(int fd, mode_t mode) {
  const int injected = gPermissionErr.load();
  const int err = injected != 0 ? injected : ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (err == ENOSYS || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP) return 0;
  return err;
}

// Messages name files by their full path, whatever path the caller was given.
std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

mode_t DefaultMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The folder part of path with its trailing '/', or the empty text.
std::string FolderPrefix(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  std::string folder = FolderPrefix(path);
  return folder.empty() ? std::string(".") : folder;
}

// Makes a rename into the folder of `path` durable.
void SyncFolder(const std::string& path) {
  int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

constexpr size_t kTempSuffixDigits = 12;

std::string TempName(const std::string& target) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFULL));
  return FolderPrefix(target) + "." + BaseName(target) + suffix;
}

// True for a name TempName gives for the target named base.
bool IsTempNameOf(std::string_view name, std::string_view base) {
  constexpr std::string_view kExtension = ".tmp";
  const size_t size = 1 + base.size() + 1 + kTempSuffixDigits + kExtension.size();
  if (name.size() != size || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[1 + base.size()] != '.' || !name.ends_with(kExtension)) {
    return false;
  }
  std::string_view digits = name.substr(2 + base.size(), kTempSuffixDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporary files of target that no running save holds: each save keeps its
// temporary file locked until it has renamed it.
void RemoveStaleTempsOf(const std::string& folder, const std::set<std::string>& bases) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  constexpr size_t kTempAround = 1 + 1 + kTempSuffixDigits + 4;  // "." base "." digits ".tmp"
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= kTempAround) continue;
    const std::string base(name.substr(1, name.size() - kTempAround));
    if (!bases.contains(base) || !IsTempNameOf(name, base)) continue;
    int fd = ::openat(::dirfd(dir), entry->d_name,
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

void RemoveStaleTemps(const std::string& target) {
  RemoveStaleTempsOf(Folder(target), {BaseName(target)});
}

// The file a path names once its symbolic links are followed; ELOOP past 40 links.
std::string FollowLinks(const std::string& path, int& err) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) {
      err = errno;
      return {};
    }
    if (static_cast<size_t>(n) == link.size()) continue;  // grew meanwhile: read it again
    link.resize(static_cast<size_t>(n));
    current = link.starts_with('/') ? link : FolderPrefix(current) + link;
  }
  err = ELOOP;
  return {};
}

// Whether the user may replace the file. Root may write anything, so for root a file
// counts as read-only when none of its write permission bits is set.
bool MayWrite(const std::string& path, const struct stat& st) {
  if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

constexpr off_t kLargestFile = off_t{4} << 30;
constexpr Form kNotRegular = Form("Not a regular file");
constexpr Form kTooLarge = Form("The file is larger than 4 GiB");
// Reads of this size and more are spread over up to kParallelReadThreads spans of at least
// kParallelReadSpan bytes, each starting on a large page.
constexpr size_t kParallelReadFrom = size_t{16} << 20;
constexpr size_t kParallelReadSpan = size_t{4} << 20;
constexpr size_t kParallelReadThreads = 8;
constexpr size_t kReadAlignment = size_t{2} << 20;
// Files of this size and more are mapped where the system can.
constexpr size_t kMapFrom = size_t{1} << 20;

// Opens a file to read without blocking on special files; -1 with err set otherwise.
int OpenRegularFile(const std::string& path, struct stat& st, Message& reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = SystemReason(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    reason = SystemReason(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = SystemReason(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    reason = Message(kNotRegular);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The size a whole read of the file open on fd takes, checked as ReadWholeFile checks it.
size_t CheckedReadSize(int fd, const std::string& path) {
  struct stat st {};
  auto fail = [&](Message reason) { return FileError(CannotOpen(path, std::move(reason))); };
  if (::fstat(fd, &st) != 0) throw fail(SystemReason(errno));
  if (S_ISDIR(st.st_mode)) throw fail(SystemReason(EISDIR));
  if (!S_ISREG(st.st_mode)) throw fail(Message(kNotRegular));
  if (st.st_size > kLargestFile) throw fail(Message(kTooLarge));
  return static_cast<size_t>(st.st_size);
}

// Reads [from, to) of the file; returns the end reached, short of `to` only where the file
// shrank since it was opened, or the errno of a failed read.
struct ReadSpan {
  size_t end = 0;
  int err = 0;
};
ReadSpan ReadSpanAt(int fd, char* data, size_t from, size_t to) {
  while (from < to) {
    ssize_t n = ::pread(fd, data + from, to - from, static_cast<off_t>(from));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {from, errno};
    }
    if (n == 0) break;
    from += static_cast<size_t>(n);
  }
  return {from, 0};
}

// Fills data with the first `size` bytes of the file and returns how many there were. A large
// file is read in spans on several threads: copying from the cache and faulting in the pages
// is the time of the read, and both spread over cores. The result is that of one read in
// file order: it ends at the first span that came short, and the first failure is raised.
size_t ReadAt(int fd, const std::string& path, char* data, size_t size) {
  const size_t count = size < kParallelReadFrom
                           ? 1
                           : std::clamp<size_t>(size / kParallelReadSpan, 1, kParallelReadThreads);
  const size_t span = (size / count + kReadAlignment - 1) / kReadAlignment * kReadAlignment;
  std::vector<ReadSpan> spans(count);
  ParallelChunks(count, 0, [&](size_t i) {
    const size_t from = std::min(size, i * span);
    spans[i] = ReadSpanAt(fd, data, from, std::min(size, from + span));
  });
  for (size_t i = 0; i < count; ++i) {
    if (spans[i].err != 0) {
      throw FileError(CannotOpenMessage(path, spans[i].err));
    }
    if (spans[i].end < std::min(size, (i + 1) * span)) return spans[i].end;
  }
  return size;
}

// Gives an unnamed file a fresh temporary name beside target; returns 0 or the errno.
int LinkUnnamed(int fd, const std::string& target, std::string& temp) {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = TempName(target);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0)) {
      return 0;
    }
    if (errno != EEXIST) break;
  }
  int err = errno;
  temp.clear();
  return err;
}

}  // namespace

Message SystemReason(int err) {
  // The reasons a user meets most, worded as the C library words them, so that their
  // translations can be found; any other as the library words it.
  static constexpr struct {
    int err;
    Form reason;
  } kReasons[] = {
      {ENOENT, Form("No such file or directory")},
      {EACCES, Form("Permission denied")},
      {EISDIR, Form("Is a directory")},
      {ENOTDIR, Form("Not a directory")},
      {ENOSPC, Form("No space left on device")},
      {EROFS, Form("Read-only file system")},
      {EFBIG, Form("File too large")},
      {EIO, Form("Input/output error")},
      {EEXIST, Form("File exists")},
  };
  for (const auto& known : kReasons) {
    if (known.err == err && known.reason.Text() == std::string_view(std::strerror(err))) {
      return Message(known.reason);
    }
  }
  return Message(std::string(std::strerror(err)));
}

Message CannotOpenMessage(const std::string& path, int err) {
  return CannotOpen(path, SystemReason(err));
}

Message CannotCreateMessage(const std::string& path, int err) {
  return CannotCreate(path, SystemReason(err));
}

Message CannotOpen(const std::string& path, Message reason) {
  return Message(Form("Cannot open file \"%1\". %2"), {FullPath(path), std::move(reason)});
}

Message CannotCreate(const std::string& path, Message reason) {
  return Message(Form("Cannot create file \"%1\". %2"), {FullPath(path), std::move(reason)});
}

int OpenFileToRead(const std::string& path) {
  struct stat st {};
  Message reason;
  const int fd = OpenRegularFile(path, st, reason);
  if (fd < 0) throw FileError(CannotOpen(path, std::move(reason)));
  return fd;
}

std::string ReadWholeFile(const std::string& path) {
  struct stat st {};
  Message reason;
  int fd = OpenRegularFile(path, st, reason);
  if (fd < 0) throw FileError(CannotOpen(path, std::move(reason)));
  try {
    std::string data = ReadOpenFile(fd, path);
    ::close(fd);
    return data;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::string ReadOpenFile(int fd, const std::string& path) {
  const size_t size = CheckedReadSize(fd, path);
  std::string data(size, '\0');
  data.resize(ReadAt(fd, path, data.data(), size));
  return data;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

FileBytes::~FileBytes() { Release(); }

void FileBytes::Release() noexcept {
  if (mapped_) {
    detail::UnmapFile(data_, size_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

FileBytes ReadFileBytes(const std::string& path) {
  struct stat st {};
  Message reason;
  int fd = OpenRegularFile(path, st, reason);
  if (fd < 0) throw FileError(CannotOpen(path, std::move(reason)));
  try {
    FileBytes bytes = ReadOpenFileBytes(fd, path);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

FileBytes ReadOpenFileBytes(int fd, const std::string& path) {
  FileBytes bytes;
  const size_t size = CheckedReadSize(fd, path);
  // A copy would take as many fresh pages, each cleared by the system first, which costs
  // several times the copy itself.
  if (size >= kMapFrom) {
    if (const char* mapped = detail::MapFile(fd, size)) {
      bytes.data_ = const_cast<char*>(mapped);
      bytes.size_ = size;
      bytes.mapped_ = true;
      return bytes;
    }
  }
  if (size > 0) {
    // Left unfilled: the read fills it.
    bytes.data_ = static_cast<char*>(std::malloc(size));
    if (bytes.data_ == nullptr) throw std::bad_alloc();
    // Large pages fault in and give back far faster; only the threads' reads gain from it.
    if (size >= kParallelReadFrom) AskForHugePages(bytes.data_, size);
    bytes.size_ = ReadAt(fd, path, bytes.data_, size);
  }
  return bytes;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size,
          int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

StagedFile::StagedFile(std::string target) : target_(std::move(target)) { Open(true); }

StagedFile::StagedFile(std::string target, Untracked)
    : target_(std::move(target)), untracked_(true) {
  Open(false);
}

StagedFile::StagedFile(std::string target, Batched) : target_(std::move(target)), batched_(true) {
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0) Fail(EEXIST);
  Open(false);
}

void StagedFile::Open(bool followLinks) {
  int err = 0;
  if (!untracked_ && InjectedFailure(err)) Fail(err);
  dest_ = followLinks ? FollowLinks(target_, err) : target_;
  if (dest_.empty()) Fail(err);
  mode_t mode = 0666;
  struct stat st {};
  if (::lstat(dest_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    if (S_ISLNK(st.st_mode)) {
      mode = DefaultMode();
    } else {
      if (!S_ISREG(st.st_mode)) Fail(Message(kNotRegular));
      if (!MayWrite(dest_, st)) Fail(EACCES);
      mode = st.st_mode & 07777;
    }
  } else {
    mode = DefaultMode();
  }
  if (!batched_) RemoveStaleTemps(dest_);
  fd_ = ::open(Folder(dest_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // Only file systems without unnamed files get a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      temp_ = TempName(dest_);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) {
        temp_.clear();
        Fail(errno);
      }
    }
    if (fd_ < 0) {
      temp_.clear();
      Fail(EEXIST);
    }
  }
  // Tells other saves that this temporary file is in use; the lock ends with the program.
  if (::flock(fd_, LOCK_EX) != 0) Fail(errno);
  // The temporary file was made private; give it the target's permissions before it replaces it.
  if (int err = ChangeMode(fd_, mode); err != 0) Fail(err);
}

StagedFile::~StagedFile() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void StagedFile::Fail(int err) { Fail(SystemReason(err)); }

void StagedFile::Fail(Message reason) {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  throw FileError(CannotCreate(target_, std::move(reason)));
}

void StagedFile::Write(std::string_view bytes) {
  constexpr size_t kChunk = 1 << 16;
  while (!bytes.empty()) {
    int err = 0;
    if (!untracked_ && InjectedFailure(err)) Fail(err);
    size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
    ssize_t written = ::write(fd_, bytes.data(), n);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void StagedFile::CopyFrom(int source) {
  for (;;) {
    ssize_t n = ::copy_file_range(source, nullptr, fd_, nullptr, size_t{1} << 30, 0);
    if (n == 0) return;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail(errno);
    break;
  }
  // File systems that cannot copy between themselves get the bytes through a buffer.
  std::string buffer(size_t{1} << 16, '\0');
  for (;;) {
    ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

void StagedFile::StartWriteback() {
#if defined(__linux__)
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void StagedFile::Sync() {
  if (synced_) return;
  int err = 0;
  if (!untracked_ && InjectedFailure(err)) Fail(err);
  if (::fsync(fd_) != 0) Fail(errno);
  synced_ = true;
}

void StagedFile::Commit() {
  Sync();
  int err = 0;
  if (!untracked_ && InjectedFailure(err)) Fail(err);
  if (temp_.empty()) {
    err = LinkUnnamed(fd_, dest_, temp_);
    if (err != 0) Fail(err);
  }
  if (std::rename(temp_.c_str(), dest_.c_str()) != 0) Fail(errno);
  committed_ = true;
  temp_.clear();
  if (::close(fd_) != 0) {
    fd_ = -1;
    throw FileError(CannotCreateMessage(target_, errno));
  }
  fd_ = -1;
  if (!batched_) SyncFolder(dest_);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  StagedFile file(path);
  file.Write(bytes);
  file.Commit();
}

void WriteNewFilesAtomically(const std::vector<std::pair<std::string, std::string_view>>& files) {
  std::map<std::string, std::set<std::string>> bases;  // by folder
  for (const auto& file : files) bases[Folder(file.first)].insert(BaseName(file.first));
  for (const auto& [folder, names] : bases) RemoveStaleTempsOf(folder, names);
  std::vector<std::string> named;
  try {
    // As many open at once as leaves descriptors to spare; each run is synced with one call,
    // as a sync of each file would wait for the disk once per file.
    constexpr size_t kOpenAtOnce = 128;
    for (size_t start = 0; start < files.size(); start += kOpenAtOnce) {
      const size_t end = std::min(files.size(), start + kOpenAtOnce);
      std::vector<std::unique_ptr<StagedFile>> staged;
      for (size_t i = start; i < end; ++i) {
        staged.emplace_back(new StagedFile(files[i].first, StagedFile::Batched{}));
        staged.back()->Write(files[i].second);
        staged.back()->StartWriteback();
      }
      if (!staged.empty()) {
        StagedFile& first = *staged.front();
        int err = 0;
        if (InjectedFailure(err) || ::syncfs(first.fd_) != 0) first.Fail(err != 0 ? err : errno);
        for (const std::unique_ptr<StagedFile>& file : staged) file->synced_ = true;
      }
      for (const std::unique_ptr<StagedFile>& file : staged) {
        file->Commit();
        named.push_back(file->dest_);
      }
    }
    for (const auto& file : files) {
      if (bases.erase(Folder(file.first)) != 0) SyncFolder(file.first);
    }
  } catch (...) {
    for (const std::string& path : named) ::unlink(path.c_str());
    throw;
  }
}

bool CopyFileOver(const std::string& from, const std::string& to) noexcept {
  int source = -1;
  try {
    struct stat st {};
    const bool replaces = ::lstat(to.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
    if (replaces && !MayWrite(to, st)) return false;
    Message reason;
    source = OpenRegularFile(from, st, reason);
    if (source < 0) return false;
    int err = 0;
    if (InjectedFailure(err)) {
      ::close(source);
      return false;
    }
    StagedFile copy(to, StagedFile::Untracked{});
    // A new copy is as private as its source, and stays writable so that it can be replaced.
    if (!replaces) {
      if (int err = ChangeMode(copy.fd_, (st.st_mode & 0777 & DefaultMode()) | S_IWUSR); err != 0) {
        copy.Fail(err);
      }
    }
    copy.CopyFrom(source);
    copy.Commit();
    ::close(source);
    return true;
  } catch (...) {
    if (source >= 0) ::close(source);
    return false;
  }
}

namespace testing {
void FailNthFileOperation(int n, int err) {
  gFailErr = err;
  gFailAt = n;
}

void FailPermissionChanges(int err) { gPermissionErr = err; }
}  // namespace testing

}  // namespace orvenna::text
