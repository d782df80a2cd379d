#include <minizip/unzip.h>

#include <cstring>

#include "ImportSupport.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::exchange {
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

// Entries beyond these sizes are not read: a document or an icon this large is no mark file.
constexpr uint64_t kMostDocumentBytes = uint64_t{1} << 30;
constexpr uint64_t kMostIconBytes = uint64_t{16} << 20;

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A name that can only name a file directly inside the icon folder.
bool IsPlainIconName(std::string_view name) {
  if (name.size() <= 4 || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return EndsWithIgnoringCase(name, ".png");
}

struct Archive {
  unzFile zip = nullptr;
  ~Archive() {
    if (zip) unzClose(zip);
  }
};

// The current entry's bytes; false when it is larger than limit or does not inflate.
bool ReadEntry(unzFile zip, uint64_t size, uint64_t limit, std::string& bytes) {
  if (size > limit || unzOpenCurrentFile(zip) != UNZ_OK) return false;
  // The stored size is only the archive's word: memory grows with what really inflates.
  bytes.clear();
  bytes.reserve(static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 24)));
  std::string chunk(size_t{1} << 16, '\0');
  int n = 0;
  while ((n = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
    // A stored size that understates the data is no better than a bad CRC.
    if (static_cast<uint64_t>(n) > size - bytes.size()) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
  }
  const bool whole = n == 0 && bytes.size() == size;
  return unzCloseCurrentFile(zip) == UNZ_OK && whole;
}

}  // namespace

ImportedFile ReadKmz(std::string_view bytes) {
  MemoryFile memory{bytes};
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
  functions.opaque = &memory;
  Archive archive;
  archive.zip = unzOpen2_64("", &functions);
  if (!archive.zip) throw ImportFormatError("the file is not a zip archive");
  std::string document;
  bool haveDocument = false;
  std::vector<PackedIcon> icons;
  for (int status = unzGoToFirstFile(archive.zip); status == UNZ_OK;
       status = unzGoToNextFile(archive.zip)) {
    unz_file_info64 info;
    char rawName[1024];
    if (unzGetCurrentFileInfo64(archive.zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr,
                                0) != UNZ_OK) {
      throw ImportFormatError("the archive's directory cannot be read");
    }
    std::string_view name(rawName, std::min<size_t>(info.size_filename, sizeof rawName - 1));
    // Without the UTF-8 flag a name is in the catalogue's code page, as the archives we write.
    std::string utf8Name =
        (info.flag & (1u << 11)) ? std::string(name) : text::CodePageToUtf8(name);
    if (!haveDocument && EndsWithIgnoringCase(utf8Name, ".kml")) {
      if (!ReadEntry(archive.zip, info.uncompressed_size, kMostDocumentBytes, document)) {
        throw ImportFormatError("the archive's entry \"" + utf8Name + "\" cannot be read");
      }
      haveDocument = true;
    } else if (IsPlainIconName(utf8Name)) {
      PackedIcon icon{utf8Name, {}};
      if (ReadEntry(archive.zip, info.uncompressed_size, kMostIconBytes, icon.bytes)) {
        icons.push_back(std::move(icon));
      }
    }
  }
  if (!haveDocument) throw ImportFormatError("the archive holds no .kml entry");
  ImportedFile file = ReadKml(document);
  file.icons = std::move(icons);
  return file;
}

}  // namespace orvenna::exchange
