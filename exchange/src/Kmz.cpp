// The KMZ archive: the KML and the icons it uses, written and read.
#include "orvenna/exchange/Kmz.h"

#include <dirent.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "IconFolder.h"
#include "ImportSupport.h"
#include "KmlWriter.h"
#include "XmlReading.h"
#include "orvenna/exchange/Deflate.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

// The archive is assembled in memory and written in one go, so that it replaces the chosen
// file whole or not at all.
struct MemoryStream {
  std::string bytes;
  size_t pos = 0;
};

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  size_t n = s->pos < s->bytes.size() ? s->bytes.size() - s->pos : 0;
  if (n > size) n = size;
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<MemoryStream*>(stream);
  if (s->pos + size > s->bytes.size()) s->bytes.resize(s->pos + size);
  std::memcpy(s->bytes.data() + s->pos, buf, size);
  s->pos += size;
  return size;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
  return static_cast<MemoryStream*>(stream)->pos;
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemoryStream*>(stream);
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = s->pos;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = s->bytes.size();
  s->pos = static_cast<size_t>(base + offset);
  return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf) { return 0; }
int ZCALLBACK StreamError(voidpf, voidpf) { return 0; }

struct Entry {
  std::string name;
  struct stat st {};
  std::string content;
  bool kml = false;   // the document, whose bytes come in pieces
  bool gone = false;  // replaced by a later entry of the same name
};

// The archive's entries in order; adding replaces an entry of the same name, compared
// without regard to case, which moves to the end.
class Entries {
 public:
  void Add(Entry entry) {
    auto [it, added] = index_.try_emplace(entry.name, list_.size());
    if (!added) {
      list_[it->second].gone = true;
      it->second = list_.size();
    }
    list_.push_back(std::move(entry));
  }
  const std::vector<Entry>& List() const { return list_; }

 private:
  std::vector<Entry> list_;
  std::map<std::string, size_t, CaseLess> index_;
};

zip_fileinfo InfoOf(const struct stat& st) {
  zip_fileinfo info{};
  std::tm local{};
  time_t t = st.st_mtime;
  localtime_r(&t, &local);
  if (local.tm_year < 80) local = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  // Unix mode in the high half; the DOS directory and read-only bits in the low byte.
  uLong dos = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
  if ((st.st_mode & 0222) == 0) dos |= 0x01;
  info.external_fa = (static_cast<uLong>(st.st_mode & 0xFFFF) << 16) | dos;
  return info;
}

// What a file written now would carry: the current time, read-write for everyone the
// process's mask allows.
struct stat NewFileStat() {
  struct stat st {};
  mode_t mask = ::umask(0);
  ::umask(mask);
  st.st_mode = S_IFREG | (0666 & ~mask);
  st.st_mtime = std::time(nullptr);
  return st;
}

constexpr uLong kMadeByUnix = (3 << 8) | 20;

void Check(int rc, const std::string& archivePath) {
  if (rc != ZIP_OK) throw text::FileError(text::CannotCreateMessage(archivePath, EIO));
}

}  // namespace

std::string KmlPathForArchive(std::string_view archivePath) {
  size_t slash = archivePath.find_last_of('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = archivePath.find_last_of('.');
  std::string path(archivePath);
  if (dot != std::string_view::npos && dot >= nameStart) path.resize(dot);
  path.append(".kml");
  return path;
}

namespace {

std::string KmzArchive(const std::string& archivePath, const std::vector<std::string>& iconNames,
                       const std::vector<std::string>& iconFolders,
                       std::initializer_list<std::string_view> kmlPieces,
                       const std::string& kmlEntryName) {
  Entries entries;
  std::vector<IconFolder> folders(iconFolders.begin(), iconFolders.end());
  for (const std::string& icon : iconNames) {
    if (!IsPackableIconName(icon)) continue;
    std::string name = Slashed(icon);
    std::optional<FoundIcon> found;
    for (auto folder = folders.begin(); !found && folder != folders.end(); ++folder) {
      found = folder->Find(name);
    }
    if (!found) continue;
    size_t level = 0;
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      entries.Add({name.substr(0, slash + 1), found->folders[level++], std::string()});
    }
    entries.Add({std::move(name), found->st, std::move(found->content)});
  }
  entries.Add({Slashed(kmlEntryName), NewFileStat(), std::string(), true});

  MemoryStream stream;
  zlib_filefunc64_def io{OpenStream, ReadStream,  WriteStream, TellStream,
                         SeekStream, CloseStream, StreamError, &stream};
  zipFile zip = zipOpen2_64(archivePath.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (zip == nullptr) throw text::FileError(text::CannotCreateMessage(archivePath, EIO));
  try {
    for (const Entry& entry : entries.List()) {
      if (entry.gone) continue;
      const struct stat& st = entry.st;
      std::vector<std::string_view> pieces;
      if (entry.kml) {
        pieces.assign(kmlPieces.begin(), kmlPieces.end());
      } else {
        pieces.push_back(entry.content);
      }
      size_t size = 0;
      for (std::string_view piece : pieces) size += piece.size();
      zip_fileinfo info = InfoOf(st);
      int method = size == 0 ? 0 : Z_DEFLATED;
      // The KML, by far the largest entry, is deflated on every core and written as it comes.
      std::optional<DeflatedBytes> deflated;
      if (entry.kml && size != 0) {
        deflated = DeflateInBlocks(kmlPieces, Z_BEST_COMPRESSION);
        pieces.assign({deflated->stream});
      }
      Check(
          zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  method, Z_BEST_COMPRESSION, deflated ? 1 : 0, -MAX_WBITS,
                                  DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0, 0),
          archivePath);
      for (std::string_view rest : pieces) {
        while (!rest.empty()) {
          auto n = static_cast<unsigned>(rest.size() < (1U << 30) ? rest.size() : (1U << 30));
          Check(zipWriteInFileInZip(zip, rest.data(), n), archivePath);
          rest.remove_prefix(n);
        }
      }
      Check(deflated ? zipCloseFileInZipRaw64(zip, deflated->size, deflated->crc)
                     : zipCloseFileInZip(zip),
            archivePath);
    }
  } catch (...) {
    zipClose(zip, nullptr);
    throw;
  }
  Check(zipClose(zip, nullptr), archivePath);
  return std::move(stream.bytes);
}

}  // namespace

void WriteKmzArchive(const std::string& archivePath, const std::vector<std::string>& iconNames,
                     const std::vector<std::string>& iconFolders,
                     std::initializer_list<std::string_view> kmlPieces,
                     const std::string& kmlEntryName) {
  text::WriteFileAtomically(
      archivePath, KmzArchive(archivePath, iconNames, iconFolders, kmlPieces, kmlEntryName));
}

namespace {

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The marks' KML goes into the archive straight from memory, beside the icons they use: no
// temporary file can take the place of one of the user's. Entry names are code-page text,
// like the icon names; the path is this system's.
class KmzWriter : public KmlWriter {
 public:
  explicit KmzWriter(IconDirs dirs) : KmlWriter(std::move(dirs), true) {}
  std::unique_ptr<MarkWriter> Fresh() const override { return std::make_unique<KmzWriter>(dirs_); }

 private:
  bool Streams() const override { return false; }
  void WriteHead(text::ByteSink&) override {}
  void WriteRest(text::ByteSink& file, std::string_view unwritten) override {
    const std::string& path = file.target();
    std::vector<std::string> folders{marks::IconFolderIn(dirs_.program)};
    if (!dirs_.project.empty()) folders.push_back(marks::IconFolderIn(dirs_.project));
    file.Write(KmzArchive(path, icons_.Names(), folders,
                          {kKmlDocumentHead, unwritten, kKmlTail[0], kKmlTail[1]},
                          text::Utf8ToCodePage(FileNamePart(KmlPathForArchive(path)))));
  }
};

}  // namespace

// ---- reading

namespace {

// The archive's entries are read from memory through minizip's file functions.
struct MemoryFile {
  std::string_view bytes;
  uint64_t position = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  uint64_t left = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
  uLong n = static_cast<uLong>(std::min<uint64_t>(size, left));
  std::memcpy(buf, f->bytes.data() + f->position, n);
  f->position += n;
  return n;
}

uLong WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->position
                                                     : f->bytes.size();
  if (base + offset > f->bytes.size()) return -1;
  f->position = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

// What the entries read from one archive may inflate to together, documents and icons: a
// document or an icon this large is no mark file.
constexpr uint64_t kMostInflatedBytes = uint64_t{1} << 30;
constexpr char kMostInflatedText[] = "1 GiB";
// Larger icons are left in the archive.
constexpr uint64_t kMostIconBytes = uint64_t{16} << 20;

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A name that can only name a file directly inside the icon folder.
bool IsPlainIconName(std::string_view name) {
  if (name.size() <= 4 || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return text::EndsWithIgnoringCase(name, ".png");
}

struct Archive {
  unzFile zip = nullptr;
  ~Archive() {
    if (zip) unzClose(zip);
  }
};

}  // namespace

namespace {

// An entry of the archive being read.
struct ArchiveEntry {
  std::string name;  // UTF-8
  unz64_file_pos position{};
  uint64_t size = 0;  // as the directory claims
  uint64_t packedSize = 0;
};

// The archive's entries, and the bytes of those asked for.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : memory_{bytes} {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = [](voidpf opaque, const void* name, int mode) {
      return OpenMemory(opaque, name, mode);
    };
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    functions.opaque = &memory_;
    archive_.zip = unzOpen2_64("", &functions);
    if (!archive_.zip) {
      throw ImportFormatError(text::Message(text::Form("the file is not a zip archive")));
    }
    for (int status = unzGoToFirstFile(archive_.zip); status == UNZ_OK;
         status = unzGoToNextFile(archive_.zip)) {
      unz_file_info64 info;
      char rawName[1024];
      ArchiveEntry entry;
      if (unzGetCurrentFileInfo64(archive_.zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr,
                                  0) != UNZ_OK ||
          unzGetFilePos64(archive_.zip, &entry.position) != UNZ_OK) {
        throw ImportFormatError(
            text::Message(text::Form("the archive's directory cannot be read")));
      }
      std::string_view name(rawName, std::min<size_t>(info.size_filename, sizeof rawName - 1));
      // Without the UTF-8 flag a name is in the catalogue's code page, as the archives we write.
      entry.name = (info.flag & (1u << 11)) ? std::string(name) : text::CodePageToUtf8(name);
      entry.size = info.uncompressed_size;
      entry.packedSize = info.compressed_size;
      entries_.push_back(std::move(entry));
    }
    RefuseSharedBytes();
  }

  const std::vector<ArchiveEntry>& Entries() const { return entries_; }

  // The entry a path inside the archive names: as spelled, else the first ignoring ASCII
  // case.
  const ArchiveEntry* Find(const std::string& path) {
    if (spelled_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i) {
        spelled_.try_emplace(entries_[i].name, i);
        folded_.try_emplace(AsciiLower(entries_[i].name), i);
      }
    }
    auto exact = spelled_.find(path);
    if (exact != spelled_.end()) return &entries_[exact->second];
    auto other = folded_.find(AsciiLower(path));
    return other == folded_.end() ? nullptr : &entries_[other->second];
  }

  // Opens the entry to inflate, within what the archive's reads may inflate together; one
  // entry is open at a time. False when it cannot be opened.
  bool Open(const ArchiveEntry& entry) {
    if (entry.size > kMostInflatedBytes - inflated_) {
      throw ImportFormatError(text::Message(
          text::Form("the archive's entries inflate to more than %1"), {kMostInflatedText}));
    }
    unz64_file_pos position = entry.position;
    if (unzGoToFilePos64(archive_.zip, &position) != UNZ_OK ||
        unzOpenCurrentFile(archive_.zip) != UNZ_OK) {
      return false;
    }
    open_ = &entry;
    read_ = 0;
    return true;
  }

  // The open entry's next bytes, 0 at its end. The stored size is only the archive's word:
  // memory grows with what really inflates, and an entry that holds less than its word is
  // refused (more is never inflated).
  size_t ReadSome(char* buffer, size_t size) {
    const int n = unzReadCurrentFile(archive_.zip, buffer,
                                     static_cast<unsigned>(std::min<size_t>(size, 1U << 30)));
    if (n < 0 || static_cast<uint64_t>(n) > open_->size - read_ ||
        (n == 0 && read_ != open_->size)) {
      Unreadable();
    }
    read_ += static_cast<uint64_t>(n);
    inflated_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }

  // Closes the open entry once all of it was read and its CRC holds.
  void Close() {
    char rest[4096];
    while (ReadSome(rest, sizeof rest) != 0) {
    }
    if (unzCloseCurrentFile(archive_.zip) != UNZ_OK) {
      const std::string name = open_->name;
      open_ = nullptr;
      throw ImportFormatError(
          text::Message(text::Form("the archive's entry \"%1\" cannot be read"), {name}));
    }
    open_ = nullptr;
  }

  // Closes the open entry, if any, after a failure of what read it; a fault of the entry
  // itself is the better reason and fails instead.
  void Abandon() {
    if (open_) Close();
  }

  [[noreturn]] void Unreadable() {
    const std::string name = open_->name;
    unzCloseCurrentFile(archive_.zip);
    open_ = nullptr;
    throw ImportFormatError(
        text::Message(text::Form("the archive's entry \"%1\" cannot be read"), {name}));
  }

  // The whole entry; false when it cannot be opened.
  bool Read(const ArchiveEntry& entry, std::string& bytes) {
    if (!Open(entry)) return false;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(entry.size));
    std::string chunk(size_t{1} << 16, '\0');
    while (const size_t n = ReadSome(chunk.data(), chunk.size())) bytes.append(chunk.data(), n);
    Close();
    return true;
  }

 private:
  // Entries whose packed bytes overlap would inflate the same bytes many times over: no
  // archive writer makes them.
  void RefuseSharedBytes() {
    std::vector<std::pair<uint64_t, const ArchiveEntry*>> starts;
    for (const ArchiveEntry& entry : entries_) {
      unz64_file_pos position = entry.position;
      int method = 0, level = 0;
      if (entry.packedSize == 0 || unzGoToFilePos64(archive_.zip, &position) != UNZ_OK ||
          unzOpenCurrentFile2(archive_.zip, &method, &level, 1) != UNZ_OK) {
        continue;  // nothing to inflate, or never read
      }
      starts.emplace_back(unzGetCurrentFileZStreamPos64(archive_.zip), &entry);
      unzCloseCurrentFile(archive_.zip);
    }
    std::ranges::sort(starts);
    for (size_t i = 1; i < starts.size(); ++i) {
      const auto& [start, entry] = starts[i - 1];
      if (starts[i].first - start < entry->packedSize) {
        throw ImportFormatError(
            text::Message(text::Form("the archive's entries \"%1\" and \"%2\" overlap"),
                          {entry->name, starts[i].second->name}));
      }
    }
  }

  MemoryFile memory_;
  Archive archive_;
  std::vector<ArchiveEntry> entries_;
  uint64_t inflated_ = 0;  // by every read so far
  const ArchiveEntry* open_ = nullptr;
  uint64_t read_ = 0;                                         // of the open entry
  std::unordered_map<std::string, size_t> spelled_, folded_;  // name: the first entry of it
};

// The folder part of an entry's name, with its final '/'.
std::string FolderOf(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? std::string_view{}
                                                     : name.substr(0, slash + 1));
}

// The entry name that a reference written in a document of the folder `base` gives: none
// for a URL, an absolute path or one that climbs out of the archive.
std::optional<std::string> PathInArchive(std::string_view base, std::string_view href) {
  std::string reference = Slashed(href);
  if (const size_t cut = reference.find_first_of("?#"); cut != std::string::npos) {
    reference.resize(cut);
  }
  if (reference.empty() || reference.front() == '/' || reference.find(':') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  const std::string joined = std::string(base) + reference;
  for (size_t start = 0; start <= joined.size();) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& part : parts) path.append(path.empty() ? "" : "/").append(part);
  return path;
}

// %XX escapes decoded, as a URL's path writes a space or a non-ASCII byte.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Reads the documents of one archive and gathers the pictures their marks name.
class KmzReader {
 public:
  explicit KmzReader(std::string_view bytes) : archive_(bytes) {}

  ImportedFile Read() {
    const auto& entries = archive_.Entries();
    auto document = std::ranges::find_if(
        entries, [](const ArchiveEntry& e) { return text::EndsWithIgnoringCase(e.name, ".kml"); });
    if (document == entries.end()) {
      throw ImportFormatError(text::Message(text::Form("the archive holds no .kml entry")));
    }
    ReadDocument(*document, 0);
    importing::WarnOfLeftOut(file_, leftOut_);
    // Icons beside the document are taken whether a mark names them or not.
    for (const ArchiveEntry& entry : entries) {
      if (IsPlainIconName(entry.name)) IconOf(entry);
    }
    return std::move(file_);
  }

 private:
  // The document's marks, then those of the documents of the archive that it links to, each
  // document read once. The marks come as the document inflates; their icons are read once
  // it is closed.
  void ReadDocument(const ArchiveEntry& entry, int depth) {
    read_.insert(&entry);
    const size_t first = file_.marks.size();
    if (!archive_.Open(entry)) {
      throw ImportFormatError(
          text::Message(text::Form("the archive's entry \"%1\" cannot be read"), {entry.name}));
    }
    try {
      importing::ReadKmlDocument(
          [this](char* buffer, size_t size) { return archive_.ReadSome(buffer, size); }, file_,
          leftOut_);
      archive_.Close();
    } catch (...) {
      archive_.Abandon();
      throw;
    }
    std::vector<std::string> links = std::move(file_.links);
    file_.links.clear();
    const std::string base = FolderOf(entry.name);
    for (size_t i = first; i < file_.marks.size(); ++i) {
      ImportedMark& mark = file_.marks[i];
      if (mark.iconHref.empty()) continue;
      const ArchiveEntry* icon = FindIcon(base, mark.iconHref);
      if (icon) mark.packedIcon = IconOf(*icon);
    }
    for (const std::string& href : links) {
      const std::optional<std::string> path = PathInArchive(base, href);
      const ArchiveEntry* linked = path ? archive_.Find(*path) : nullptr;
      if (!linked || !text::EndsWithIgnoringCase(linked->name, ".kml") || depth >= kMostLinkDepth) {
        ++leftOut_.links;
      } else if (!read_.contains(linked)) {
        ReadDocument(*linked, depth + 1);
      }
    }
  }

  // Each reference is resolved once: a document's marks mostly share a few icons.
  const ArchiveEntry* FindIcon(const std::string& base, const std::string& href) {
    auto [it, added] = icons_.try_emplace(base + '\n' + href, nullptr);
    if (!added) return it->second;
    for (const std::string& spelled : {href, PercentDecoded(href)}) {
      const std::optional<std::string> path = PathInArchive(base, spelled);
      if (!path || !text::EndsWithIgnoringCase(*path, ".png")) continue;
      if ((it->second = archive_.Find(*path))) break;
    }
    return it->second;
  }

  // The index in file_.icons of the entry's picture; -1 when it cannot be read.
  int IconOf(const ArchiveEntry& entry) {
    auto [it, added] = iconIndex_.try_emplace(&entry, -1);
    if (!added) return it->second;
    const size_t slash = entry.name.find_last_of('/');
    PackedIcon icon{slash == std::string::npos ? entry.name : entry.name.substr(slash + 1), {}};
    if (!IsPlainIconName(icon.name) || entry.size > kMostIconBytes ||
        !archive_.Read(entry, icon.bytes)) {
      return -1;
    }
    file_.icons.push_back(std::move(icon));
    it->second = static_cast<int>(file_.icons.size() - 1);
    return it->second;
  }

  // Links deeper than this are not followed.
  static constexpr int kMostLinkDepth = 16;

  ArchiveReader archive_;
  ImportedFile file_;
  std::set<const ArchiveEntry*> read_;  // documents
  importing::KmlLeftOut leftOut_;       // its links: those out of the archive
  std::map<const ArchiveEntry*, int> iconIndex_;
  std::unordered_map<std::string, const ArchiveEntry*> icons_;  // folder '\n' reference: entry
};

}  // namespace

ImportedFile ReadKmz(std::string_view bytes) { return KmzReader(bytes).Read(); }

constexpr std::string_view kExtensions[] = {".kmz"};
extern const Format kKmzFormat{
    FormatId::Kmz,
    "kmz",
    kExtensions,
    "Kmz",
    "tavi.kmz",
    text::Form("Track Files ( *.kmz)"),
    "ExportCatalogToKmz",
    "mnExportToKmz",
    marks::MarkParts::All,
    [](IconDirs dirs) -> std::unique_ptr<MarkWriter> {
      return std::make_unique<KmzWriter>(std::move(dirs));
    },
    [](std::string_view bytes, const ImportOptions&) { return ReadKmz(bytes); },
};

}  // namespace orvenna::exchange
