// The catalogue's files shared with other programs: the lock and what a window read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/text/Files.h"
#include "orvenna/text/FolderLock.h"

namespace orvenna::catalogue {

// How long a writer waits for another program's read-change-write of the catalogue.
inline constexpr std::chrono::seconds kCatalogueLockWait{10};

// One writer at a time: the catalogue's folder locked for a whole read-change-write (Write),
// or against writers only while reading both table files, so that a writer's pair is never
// seen half replaced (Read). The system releases it when the process ends, however it ends.
// Raises CatalogueError "The catalogue "<dir>" is in use by <program> (process <pid>): try
// again when it is done." when another program holds it for the whole wait.
class CatalogueLock {
 public:
  enum class Mode { Write, Read };
  explicit CatalogueLock(const std::string& projectDir, Mode mode = Mode::Write,
                         std::chrono::milliseconds wait = kCatalogueLockWait);

 private:
  text::FolderLock lock_;
};

// Both table files written beside them, to replace them together: both are on disk before
// either replaces its file, and a failed second replacement puts catsBefore() back as the
// first, so the pair never mixes old and new. Files never committed are left as they were.
// Raises text::FileError.
class TableFilesWrite {
 public:
  TableFilesWrite(const std::string& catsPath, const std::string& marksPath)
      : catsPath_(catsPath), cats_(catsPath), marks_(marksPath) {}
  text::StagedFile& cats() { return cats_; }
  text::StagedFile& marks() { return marks_; }
  void Commit(const std::function<std::string()>& catsBefore);

 private:
  std::string catsPath_;
  text::StagedFile cats_;
  text::StagedFile marks_;
};

// Replaces both table files with these texts, as TableFilesWrite does.
void ReplaceTableFiles(const std::string& catsPath, std::string_view catsText,
                       const std::string& marksPath, std::string_view marksText,
                       const std::function<std::string()>& catsBefore);

// The message of a catalogue that another program holds.
text::Message CatalogueInUseMessage(const std::string& projectDir,
                                    const std::optional<text::LockHolder>& holder);

// Save refused: the table files changed on disk since the window read them, and the window
// has not been told to keep its own tables over that change.
class FilesChangedError : public CatalogueError {
 public:
  using CatalogueError::CatalogueError;
};

// "The files of the catalogue "<dir>" were changed by another program since this window read
// them: nothing was saved."
text::Message FilesChangedMessage(const std::string& projectDir);

using FileHash = std::array<uint64_t, 2>;
FileHash HashBytes(std::string_view bytes);

// The hash of HashBytes taken piece by piece.
class TextHash {
 public:
  TextHash();
  TextHash(const TextHash&) = delete;
  TextHash& operator=(const TextHash&) = delete;
  ~TextHash();
  void Add(std::string_view piece);
  FileHash Value() const;

 private:
  void* state_;
};

// What a window last read or wrote of one table file: which file it was, its size, when it
// was written and a hash of its bytes; the file stays open, so that those bytes are still at
// hand (for a merge) once another program has renamed a new file over it.
class TableFileSnapshot {
 public:
  TableFileSnapshot() = default;
  TableFileSnapshot(TableFileSnapshot&& other) noexcept;
  TableFileSnapshot& operator=(TableFileSnapshot&& other) noexcept;
  TableFileSnapshot(const TableFileSnapshot&) = delete;
  TableFileSnapshot& operator=(const TableFileSnapshot&) = delete;
  ~TableFileSnapshot();

  // Reads the file whole into bytes, failing as text::ReadFileBytes does.
  static TableFileSnapshot Read(const std::string& path, text::FileBytes& bytes);
  // The file as it is now; one that is missing is remembered as missing.
  static TableFileSnapshot Current(const std::string& path);
  // The file just written with these bytes (while the catalogue is locked).
  static TableFileSnapshot Written(const std::string& path, std::string_view bytes);
  // The same, from the hash of those bytes.
  static TableFileSnapshot Written(const std::string& path, const FileHash& hash);

  // Nothing remembered: matches no file.
  bool Empty() const { return !taken_; }
  // Whether the file at path is this one unchanged, or holds the same bytes.
  bool Matches(const std::string& path) const;
  // The bytes as they were; none once the file was written over in place.
  std::optional<text::FileBytes> Bytes(const std::string& path) const;

 private:
  bool taken_ = false;
  int fd_ = -1;
  text::FileIdentity identity_;  // size -1: no file
  FileHash hash_{};
};

}  // namespace orvenna::catalogue
