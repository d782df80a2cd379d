// Files written whole or not at all, and read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvenna/text/Error.h"

namespace orvenna::text {

// A failure of the file system, carrying the message that the user sees.
class FileError : public Error {
 public:
  using Error::Error;
};

// The C library's reason for errno err ("No such file or directory").
Message SystemReason(int err);
// "Cannot open file "<path>". <reason>"
Message CannotOpenMessage(const std::string& path, int err);
Message CannotOpen(const std::string& path, Message reason);
// "Cannot create file "<path>". <reason>"
Message CannotCreateMessage(const std::string& path, int err);
Message CannotCreate(const std::string& path, Message reason);

// Reads a whole regular file, to the size it has when opened; fails with the "Cannot open
// file" message. Special files are refused without blocking, and so are files over 4 GiB.
std::string ReadWholeFile(const std::string& path);

// Opens the regular file at path to read, as ReadWholeFile does, failing as it does; the
// caller closes the descriptor.
int OpenFileToRead(const std::string& path);

// Reads the whole regular file open on fd for reading, as ReadWholeFile does; path names the
// file in the messages. The descriptor stays open.
std::string ReadOpenFile(int fd, const std::string& path);

// What tells one state of a file from another without reading it: which file it is (a file
// replaced by renaming another over it is another file), its size and when it was last written.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no file
  int64_t modifiedNs = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at path, links followed; size -1 when there is no file there.
FileIdentity IdentityOf(const std::string& path);
// The identity of the file open on fd; size -1 when the system cannot tell it.
FileIdentity IdentityOf(int fd);

// The bytes of a whole file: a large one mapped from the system's cache of the file, which
// neither copies it nor takes fresh memory for it; a smaller one in memory of its own that is
// not cleared before the read. Should another program cut the file short while it is mapped,
// the bytes past the cut read as zero.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view View() const { return {data_, size_}; }

 private:
  friend FileBytes ReadOpenFileBytes(int fd, const std::string& path);
  void Release() noexcept;

  char* data_ = nullptr;  // from malloc, so that heap counts see it, unless mapped
  size_t size_ = 0;       // the bytes read
  bool mapped_ = false;
};

// Reads what ReadWholeFile reads, and fails as it does, without filling the memory first. A
// large file is read on several threads.
FileBytes ReadFileBytes(const std::string& path);
// The same of the regular file open on fd for reading, from its first byte whatever the
// descriptor's offset; path names the file in the messages. The descriptor stays open.
FileBytes ReadOpenFileBytes(int fd, const std::string& path);

// Where a writer's bytes go: a file, or text in memory.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // The file that the bytes make; empty for text in memory.
  virtual const std::string& target() const = 0;
};

// A file written whole or not at all: the bytes go to a temporary file in the target's
// folder, which replaces the target only on Commit. Destroying an uncommitted StagedFile
// removes the temporary file and leaves the target as it was. Every failure raises
// FileError with the "Cannot create file" message naming the target.
// A symbolic link is written through: its final target is replaced and the link stays. An
// existing target must be a regular file the user may write. Where the file system offers
// unnamed files the temporary file has no name until Commit, so a killed program leaves
// nothing; named temporary files that a killed program left beside the target are removed.
class StagedFile : public ByteSink {
 public:
  explicit StagedFile(std::string target);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() override;

  void Write(std::string_view bytes) override;
  // Starts writing what was written so far to disk without waiting, so that a later Sync
  // has less left to wait for; a failure shows in Sync. Does nothing where the system cannot.
  void StartWriteback();
  // Flushes the temporary file to disk, so that Commit only has to rename it.
  void Sync();
  // Syncs unless Sync did, then renames the temporary file over the target.
  void Commit();

  const std::string& target() const override { return target_; }

 private:
  friend bool CopyFileOver(const std::string& from, const std::string& to) noexcept;
  friend void WriteNewFilesAtomically(
      const std::vector<std::pair<std::string, std::string_view>>& files);
  struct Untracked {};
  // A new file of several written at once: no file may be at target, and the folder is
  // neither looked through nor synced for it alone.
  struct Batched {};
  StagedFile(std::string target, Batched);
  // Replaces a link at target itself, and the write-fault seam does not count its steps.
  StagedFile(std::string target, Untracked);
  void Open(bool followLinks);
  void CopyFrom(int source);
  [[noreturn]] void Fail(int err);
  [[noreturn]] void Fail(Message reason);

  std::string target_;
  std::string dest_;  // the file that is replaced: target_ with its links followed
  std::string temp_;  // named temporary file, while it has a name
  bool untracked_ = false;
  bool batched_ = false;
  int fd_ = -1;
  bool synced_ = false;
  bool committed_ = false;
};

// Writes bytes to path whole or not at all.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Writes new files (path, bytes), none of which may exist yet, each whole or not at all as
// WriteFileAtomically does, and together: each folder is looked through for temporary files
// left behind once and synced once, and the files go to disk side by side. A failure leaves
// none of them.
void WriteNewFilesAtomically(const std::vector<std::pair<std::string, std::string_view>>& files);

// Makes `to` an independent copy of the bytes of `from` (links followed), whole or not at
// all. A link at `to` is replaced, not written through. A target the user may not write is
// not replaced. Returns false on any failure.
bool CopyFileOver(const std::string& from, const std::string& to) noexcept;

}  // namespace orvenna::text
