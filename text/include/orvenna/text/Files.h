#pragma once

#include <string>
#include <string_view>

#include "orvenna/text/Error.h"

namespace orvenna::text {

// A failure of the file system, carrying the message that the user sees.
class FileError : public Error {
 public:
  using Error::Error;
};

// "Cannot open file "<path>". <reason>"
std::string CannotOpenMessage(const std::string& path, int err);
// "Cannot create file "<path>". <reason>"
std::string CannotCreateMessage(const std::string& path, int err);

// Reads a whole file; fails with the "Cannot open file" message.
std::string ReadWholeFile(const std::string& path);

// A file written whole or not at all: the bytes go to a temporary file in the target's
// folder, which replaces the target only on Commit. Destroying an uncommitted StagedFile
// removes the temporary file and leaves the target as it was. Every failure raises
// FileError with the "Cannot create file" message naming the target.
class StagedFile {
 public:
  explicit StagedFile(std::string target);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  void Write(std::string_view bytes);
  // Flushes the temporary file and renames it over the target.
  void Commit();

  const std::string& target() const { return target_; }

 private:
  [[noreturn]] void Fail(int err);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes bytes to path whole or not at all.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Makes `to` hold the bytes of `from`, whole or not at all: a hard link where the file
// system allows one, else a copy. A target whose write permission bits are all clear counts
// as read-only and is not replaced. Returns false on any failure.
bool CopyFileOver(const std::string& from, const std::string& to) noexcept;

}  // namespace orvenna::text
