/*
 * Builds a zip archive holding a KML document and the icon files named for it. WriteKmzArchive
 * turns the icon names into a list of entries, looking each file up under the icon folder, and
 * adds the KML last. minizip then writes the entries through callbacks that share one
 * MemoryStream, and the bytes go to the chosen path only after zipClose has succeeded. Icons that
 * are not found are left out, but a failure while the archive is being written ends the export
 * with an exception.
 */
#include "orvenna/export/Kmz.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "orvenna/export/Deflate.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exporting {
namespace {

// The archive is assembled in memory and written in one go, so that it replaces the chosen
// file whole or not at all.
struct MemoryStream {
  std::string bytes;
  size_t pos = 0;
};

// minizip hands the pointer returned here to the other callbacks as their stream, so they all work
// on the one MemoryStream given as opaque. Nothing is opened on disk.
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
  // minizip seeks back to complete an entry's header after its data, so a write may land inside
  // the bytes. With 100 bytes and pos 14, four bytes replace 14 to 17 and the length stays 100.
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

// The bytes must outlast the close, as they are saved after zipClose.
int ZCALLBACK CloseStream(voidpf, voidpf) { return 0; }
int ZCALLBACK StreamError(voidpf, voidpf) { return 0; }

struct Entry {
  std::string name;
  std::string source;  // the file of the entry; none for the KML
  // A folder's name ends in a slash; its source gives only date and mode, no content.
  bool folder = false;
};

// Adding replaces an entry of the same name, compared without regard to case.
void AddEntry(std::vector<Entry>& entries, Entry entry) {
  // The new entry goes to the end, not to the old one's place: for sub/a.png and then sub/b.png,
  // "sub/" is added twice and ends up between the two files.
  std::erase_if(entries,
                [&](const Entry& e) { return text::CompareIgnoringCase(e.name, entry.name) == 0; });
  entries.push_back(std::move(entry));
}

std::string Slashed(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The path of an icon file under the folder, for a name in the code page. File names of
// this system are UTF-8; each part is taken as spelled when it exists, otherwise the folder's
// entry of that name ignoring case, as on the systems the catalogues come from.
std::optional<std::string> FindPath(const std::string& folder, const std::string& name) {
  // The folder must end with a slash, because the first part is appended to it directly.
  std::string path = folder;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    struct stat st {};
    std::string utf8 = text::CodePageToUtf8(part);
    if (::stat((path + utf8).c_str(), &st) == 0) {
      path += utf8;
    } else {
      std::error_code ec;
      std::optional<std::string> match;
      // With ec, a folder that cannot be opened gives no entries instead of throwing, and the name
      // counts as not found.
      for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
        std::string entry = e.path().filename().string();
        if (text::CompareIgnoringCase(text::Utf8ToCodePage(entry), part) == 0) {
          match = entry;
          break;
        }
      }
      if (!match) return std::nullopt;
      path += *match;
    }
    if (end == std::string::npos) break;
    path.push_back('/');
    start = end + 1;
  }
  return path;
}

zip_fileinfo InfoOf(const struct stat& st) {
  zip_fileinfo info{};
  std::tm local{};
  time_t t = st.st_mtime;
  localtime_r(&t, &local);
  // Zip dates begin in 1980, so earlier times become 1 January 1980, midnight.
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
  // A regular file of mode 0644 has st_mode 0x81A4, which gives 0x81A40020.
  info.external_fa = (static_cast<uLong>(st.st_mode & 0xFFFF) << 16) | dos;
  return info;
}

// What a file written now would carry: the current time, read-write for everyone the
// process's mask allows.
struct stat NewFileStat() {
  struct stat st {};
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  st.st_mode = S_IFREG | (0666 & ~mask);
  st.st_mtime = std::time(nullptr);
  return st;
}

// The high byte names Unix as the host system, which tells readers to expect a Unix mode in the
// attributes; the low byte is zip version 2.0.
constexpr uLong kMadeByUnix = (3 << 8) | 20;

void Check(int rc, const std::string& archivePath) {
  if (rc != ZIP_OK) throw text::FileError(text::CannotCreateMessage(archivePath, EIO));
}

}  // namespace

// Only a dot in the file name itself starts an extension: "/x/map.kmz" gives "/x/map.kml", but
// "/a.b/map" gives "/a.b/map.kml".
std::string KmlPathForArchive(std::string_view archivePath) {
  size_t slash = archivePath.find_last_of('/');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = archivePath.find_last_of('.');
  std::string path(archivePath);
  if (dot != std::string_view::npos && dot >= nameStart) path.resize(dot);
  path.append(".kml");
  return path;
}

// Keeps names inside the icon folder. Backslashes are turned first, so "..\a.png" is refused too,
// while "a..b.png" passes because parts are compared whole.
bool IsPackableIconName(std::string_view iconName) {
  std::string name = Slashed(iconName);
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string_view part = std::string_view(name).substr(start, end - start);
    if (part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

void WriteKmzArchive(const std::string& archivePath, const std::vector<std::string>& iconNames,
                     const std::string& iconFolder,
                     std::initializer_list<std::string_view> kmlPieces,
                     const std::string& kmlEntryName) {
  std::vector<Entry> entries;
  for (const std::string& icon : iconNames) {
    if (!IsPackableIconName(icon)) continue;
    std::string name = Slashed(icon);
    std::optional<std::string> path = FindPath(iconFolder, name);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // For "a/b/c.png" this adds "a/" and "a/b/" ahead of the file.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      std::optional<std::string> folder = FindPath(iconFolder, name.substr(0, slash));
      AddEntry(entries, {name.substr(0, slash + 1), *folder, true});
    }
    AddEntry(entries, {name, *path, false});
  }
  // Added last, so that the KML replaces an icon of the same name.
  AddEntry(entries, {Slashed(kmlEntryName), std::string(), false});

  MemoryStream stream;
  zlib_filefunc64_def io{OpenStream, ReadStream,  WriteStream, TellStream,
                         SeekStream, CloseStream, StreamError, &stream};
  zipFile zip = zipOpen2_64(archivePath.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (zip == nullptr) throw text::FileError(text::CannotCreateMessage(archivePath, EIO));
  try {
    for (const Entry& entry : entries) {
      struct stat st {};
      // Owns the bytes that pieces only views, so it must live until they are written.
      std::string content;
      std::vector<std::string_view> pieces;
      if (entry.source.empty()) {
        st = NewFileStat();
        pieces.assign(kmlPieces.begin(), kmlPieces.end());
      } else {
        if (::stat(entry.source.c_str(), &st) != 0) {
          throw text::FileError(text::CannotOpenMessage(entry.source, errno));
        }
        if (!entry.folder) content = text::ReadWholeFile(entry.source);
        pieces.push_back(content);
      }
      size_t size = 0;
      for (std::string_view piece : pieces) size += piece.size();
      zip_fileinfo info = InfoOf(st);
      int method = size == 0 ? 0 : Z_DEFLATED;
      // The KML, by far the largest entry, is deflated on every core and written as it comes.
      std::optional<DeflatedBytes> deflated;
      // The deflated stream is written raw, so minizip neither compresses it nor learns its
      // original size and checksum; the raw close below supplies both. deflated stays in scope
      // because pieces views its stream.
      if (entry.source.empty() && size != 0) {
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
          // minizip takes the length as unsigned, so large content goes in steps of at most 1 GiB.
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
    // Frees the handle; its result is dropped in favour of the first error.
    zipClose(zip, nullptr);
    throw;
  }
  // Writes the central directory, without which the bytes are no complete archive. It stands
  // outside the try so that a failure here does not close the handle twice.
  Check(zipClose(zip, nullptr), archivePath);
  text::WriteFileAtomically(archivePath, stream.bytes);
}

}  // namespace orvenna::exporting
