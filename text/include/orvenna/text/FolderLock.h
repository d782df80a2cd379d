// A lock on a folder, held by one process at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "orvenna/text/Error.h"

namespace orvenna::text {

// A process that holds a lock, as far as the system tells.
struct LockHolder {
  int pid = 0;
  std::string program;  // the program file's name; empty when the system does not tell
};

// Another process held the lock for the whole wait.
class FolderBusy : public Error {
 public:
  FolderBusy(const std::string& message, std::optional<LockHolder> holder)
      : Error(message), holder_(std::move(holder)) {}
  const std::optional<LockHolder>& Holder() const { return holder_; }

 private:
  std::optional<LockHolder> holder_;
};

// An advisory lock (flock) on a folder itself, so that nothing is added to the folder for it.
// The system releases it when the process ends, however it ends. An exclusive lock keeps out
// every other lock of the folder, a shared one only exclusive ones; two opens of the folder in
// one process keep each other out too.
class FolderLock {
 public:
  enum class Mode { Exclusive, Shared };

  // Takes the lock, trying again until `wait` has passed, then raises FolderBusy naming the
  // holder where the system tells it. A folder that cannot be opened, or on a file system that
  // keeps no locks, is not locked: whatever reads the folder next reports it.
  FolderLock(const std::string& folder, Mode mode, std::chrono::milliseconds wait);
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  ~FolderLock();

  // Whether the folder is locked (false where it could not be, as said above).
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The first other process that holds a flock on the file or folder open on fd; none when the
// system does not tell (no /proc, or a holder in another namespace).
std::optional<LockHolder> FindLockHolder(int fd);

}  // namespace orvenna::text
