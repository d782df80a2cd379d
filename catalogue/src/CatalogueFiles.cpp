// The catalogue's files shared with other programs: the lock and what a window read.
#include "orvenna/catalogue/CatalogueFiles.h"

#include <unistd.h>
#include <xxhash.h>

#include <new>
#include <utility>

namespace orvenna::catalogue {

// Guards a catalogue's two table files against other programs. CatalogueLock turns a busy folder
// into a catalogue error that names the holder when it is known. TableFilesWrite commits the
// categories and then the marks, and puts the old categories back when the marks fail.
// TableFileSnapshot remembers a file by an open descriptor, its identity and a 128-bit hash, so
// that a later look can tell whether the path still holds the same bytes and can read the old ones
// again.
CatalogueLock::CatalogueLock(const std::string& projectDir, Mode mode,
                             std::chrono::milliseconds wait) try
    : lock_(
          projectDir,
          mode == Mode::Write ? text::FolderLock::Mode::Exclusive : text::FolderLock::Mode::Shared,
          wait) {
} catch (const text::FolderBusy& busy) {
  throw CatalogueError(CatalogueInUseMessage(projectDir, busy.Holder()));
}

void TableFilesWrite::Commit(const std::function<std::string()>& catsBefore) {
  // Both files are synced before either is committed, so a sync that throws is raised while
  // neither commit has begun.
  cats_.Sync();
  marks_.Sync();
  cats_.Commit();
  try {
    marks_.Commit();
  } catch (const text::FileError& error) {
    try {
      // catsBefore is called only here, once the marks have failed, so the old categories are read
      // just in that case. Without this step new categories would stand beside old marks.
      text::WriteFileAtomically(catsPath_, catsBefore());
    } catch (const text::FileError& rollback) {
      // Both failures go into one error, because the caller must learn that the old categories did
      // not come back either.
      throw text::FileError(text::Message(text::Form("%1\n%2"), {error.Said(), rollback.Said()}));
    }
    throw;
  }
}

void ReplaceTableFiles(const std::string& catsPath, std::string_view catsText,
                       const std::string& marksPath, std::string_view marksText,
                       const std::function<std::string()>& catsBefore) {
  TableFilesWrite files(catsPath, marksPath);
  files.cats().Write(catsText);
  files.marks().Write(marksText);
  files.Commit(catsBefore);
}

text::Message CatalogueInUseMessage(const std::string& projectDir,
                                    const std::optional<text::LockHolder>& holder) {
  using text::Form;
  if (holder && !holder->program.empty()) {
    return text::Message(
        Form("The catalogue \"%1\" is in use by %2 (process %3): try again when it is done."),
        {projectDir, holder->program, std::to_string(holder->pid)});
  }
  if (holder) {
    return text::Message(
        Form("The catalogue \"%1\" is in use by process %2: try again when it is done."),
        {projectDir, std::to_string(holder->pid)});
  }
  return text::Message(
      Form("The catalogue \"%1\" is in use by another program: try again when it is done."),
      {projectDir});
}

text::Message FilesChangedMessage(const std::string& projectDir) {
  return text::Message(text::Form("The files of the catalogue \"%1\" were changed by another "
                                  "program since this window read them: nothing was saved."),
                       {projectDir});
}

FileHash HashBytes(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {hash.low64, hash.high64};
}

TextHash::TextHash() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  // The state has to be reset before the first Add, as a created one is not yet ready for hashing.
  XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

TextHash::~TextHash() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void TextHash::Add(std::string_view piece) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), piece.data(), piece.size());
}

// Taking the digest leaves the state as it was, so pieces may still be added afterwards.
FileHash TextHash::Value() const {
  const XXH128_hash_t hash = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
  return {hash.low64, hash.high64};
}

// The source is left untaken and with descriptor -1, so only one destructor closes the file.
TableFileSnapshot::TableFileSnapshot(TableFileSnapshot&& other) noexcept
    : taken_(std::exchange(other.taken_, false)),
      fd_(std::exchange(other.fd_, -1)),
      identity_(other.identity_),
      hash_(other.hash_) {}

TableFileSnapshot& TableFileSnapshot::operator=(TableFileSnapshot&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    taken_ = std::exchange(other.taken_, false);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
    hash_ = other.hash_;
  }
  return *this;
}

TableFileSnapshot::~TableFileSnapshot() {
  if (fd_ >= 0) ::close(fd_);
}

TableFileSnapshot TableFileSnapshot::Read(const std::string& path, text::FileBytes& bytes) {
  // The snapshot owns the descriptor as soon as it is opened, so its destructor closes it when a
  // later step throws.
  TableFileSnapshot snapshot;
  snapshot.fd_ = text::OpenFileToRead(path);
  bytes = text::ReadOpenFileBytes(snapshot.fd_, path);
  snapshot.identity_ = text::IdentityOf(snapshot.fd_);
  snapshot.hash_ = HashBytes(bytes.View());
  snapshot.taken_ = true;
  return snapshot;
}

TableFileSnapshot TableFileSnapshot::Current(const std::string& path) {
  try {
    text::FileBytes bytes;
    return Read(path, bytes);
  } catch (const text::FileError&) {
    // A file that cannot be read still gives a taken snapshot, with the default identity and no
    // descriptor, so Bytes has nothing to return for it.
    TableFileSnapshot missing;
    missing.taken_ = true;
    return missing;
  }
}

TableFileSnapshot TableFileSnapshot::Written(const std::string& path, std::string_view bytes) {
  return Written(path, HashBytes(bytes));
}

TableFileSnapshot TableFileSnapshot::Written(const std::string& path, const FileHash& hash) {
  TableFileSnapshot snapshot;
  try {
    snapshot.fd_ = text::OpenFileToRead(path);
    snapshot.identity_ = text::IdentityOf(snapshot.fd_);
  } catch (const text::FileError&) {
    snapshot.identity_ = {};
  }
  snapshot.hash_ = hash;
  snapshot.taken_ = true;
  return snapshot;
}

bool TableFileSnapshot::Matches(const std::string& path) const {
  if (!taken_) return false;
  const text::FileIdentity now = text::IdentityOf(path);
  if (now == identity_) return true;
  // Sizes are compared before any reading: going from 120 to 118 bytes is a change at once, while
  // 120 against 120 goes on to the hash.
  if (now.size < 0 || identity_.size < 0 || now.size != identity_.size) return false;
  // Another file, or the same one written again: the same bytes are no change.
  try {
    text::FileBytes bytes;
    const int fd = text::OpenFileToRead(path);
    try {
      bytes = text::ReadOpenFileBytes(fd, path);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return HashBytes(bytes.View()) == hash_;
  } catch (const text::FileError&) {
    return false;
  }
}

std::optional<text::FileBytes> TableFileSnapshot::Bytes(const std::string& path) const {
  if (fd_ < 0) return std::nullopt;
  try {
    // The descriptor still reaches the old file after another was renamed over the path. A file
    // overwritten in place is caught by the hash.
    text::FileBytes bytes = text::ReadOpenFileBytes(fd_, path);
    if (HashBytes(bytes.View()) != hash_) return std::nullopt;
    return bytes;
  } catch (const text::FileError&) {
    return std::nullopt;
  }
}

}  // namespace orvenna::catalogue
