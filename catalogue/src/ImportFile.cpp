// Importing a file's marks and packed icons into the current category.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

// The text cut to the field's width (a file may narrow the declared one); cut is set when it
// was cut.
std::string Fitted(const std::string& text, const recordset::Field& field, bool& cut) {
  if (field.Size() <= 0) return text;
  const auto size = static_cast<size_t>(field.Size());
  if (text.size() <= size) return text;
  cut = true;
  return text.substr(0, size);
}

// A packed icon whose name is taken gets "-2", "-3", ... up to this before its name.
constexpr int kMostIconCopies = 1000;

// A write's temporary name may add this much to a file's name.
constexpr size_t kTemporaryNameRoom = 18;

// The longest file name (UTF-8 bytes) that the folder takes for an icon.
size_t LongestFileName(const std::string& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t bytes = most > 0 ? static_cast<size_t>(most) : 255;
  return bytes > 2 * kTemporaryNameRoom ? bytes - kTemporaryNameRoom : bytes;
}

// The name (code page) stem + tail with the stem cut, character by character, until its file
// name takes at most longest bytes and the name at most fieldSize (0: no limit).
std::string FittedName(std::string stem, const std::string& tail, size_t longest,
                       size_t fieldSize) {
  auto fits = [&] {
    return (fieldSize == 0 || stem.size() + tail.size() <= fieldSize) &&
           text::CodePageToUtf8(stem + tail).size() <= longest;
  };
  while (!stem.empty() && !fits()) stem.pop_back();
  return stem + tail;
}

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return text::CompareIgnoringCase(a, b) < 0;
  }
};

// Whether the file holds exactly these bytes.
bool SamePicture(const std::string& path, const std::string& bytes) {
  try {
    return text::ReadWholeFile(path) == bytes;
  } catch (const std::exception&) {
    return false;
  }
}

text::Message TextWarning(const exchange::ImportedMark& mark, bool cut) {
  using text::Form;
  const text::Message name = exchange::WarningMarkName(text::CodePageToUtf8(mark.name));
  if (mark.lostCharacters && cut) {
    return text::Message(Form("%1: characters the code page lacks became \"?\", and text "
                              "longer than its field was cut."),
                         {name});
  }
  return text::Message(mark.lostCharacters
                           ? Form("%1: characters the code page lacks became \"?\".")
                           : Form("%1: text longer than its field was cut."),
                       {name});
}

// A category or mark still being typed is posted first, so that it takes its id.
void CheckImportTarget(CatalogueWindow& window, const std::string& name) {
  recordset::TRecordTable& cats = window.CDCats();
  if (cats.Active()) window.CompletePendingEdits();
  if (!cats.Active() || cats.AtEnd()) {
    throw CatalogueError(text::Message(
        text::Form("Cannot import \"%1\": there is no category to import into."), {name}));
  }
}

[[noreturn]] void ThrowTooLarge(const std::string& name) {
  throw CatalogueError(CannotImportMessage(
      name, text::Message(text::Form("the file is larger than %1, more than an import reads"),
                          {exchange::kMostImportText})));
}

exchange::ImportedFile ReadForImport(std::string_view bytes, const std::string& fullPath,
                                     exchange::FormatId format,
                                     const exchange::ImportOptions& options) {
  if (bytes.size() > exchange::kMostImportBytes) ThrowTooLarge(fullPath);
  try {
    return exchange::ReadImportFile(format, bytes, options);
  } catch (const exchange::ImportFormatError& e) {
    throw CatalogueError(CannotImportMessage(fullPath, e.Said()));
  }
}

}  // namespace

CatalogueWindow::ImportReport CatalogueWindow::ImportFile(const std::string& path,
                                                          exchange::FormatId format,
                                                          const exchange::ImportOptions& options) {
  const std::string fullPath = std::filesystem::absolute(path).lexically_normal().string();
  CheckImportTarget(*this, fullPath);
  const int fd = text::OpenFileToRead(fullPath);
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closed{fd};
  // A file too large is refused before a byte of it is read.
  const text::FileIdentity identity = text::IdentityOf(fd);
  if (identity.size > 0 && static_cast<uint64_t>(identity.size) > exchange::kMostImportBytes) {
    ThrowTooLarge(fullPath);
  }
  exchange::ImportedFile file;
  {
    // The file's bytes are gone before the marks become records.
    const std::string bytes = text::ReadOpenFile(fd, fullPath);
    file = ReadForImport(bytes, fullPath, format, options);
  }
  return AddImported(std::move(file), fullPath);
}

CatalogueWindow::ImportReport CatalogueWindow::ImportBytes(std::string_view bytes,
                                                           const std::string& fullPath,
                                                           exchange::FormatId format,
                                                           const exchange::ImportOptions& options) {
  CheckImportTarget(*this, fullPath);
  return AddImported(ReadForImport(bytes, fullPath, format, options), fullPath);
}

CatalogueWindow::ImportReport CatalogueWindow::ImportMarks(exchange::ImportedFile file,
                                                           const std::string& name) {
  CheckImportTarget(*this, name);
  return AddImported(std::move(file), name);
}

CatalogueWindow::ImportReport CatalogueWindow::AddImported(exchange::ImportedFile file,
                                                           const std::string& fullPath) {
  namespace fs = std::filesystem;
  if (file.marks.empty()) {
    // Nothing is written, icons included: say why, or the user sees a success that did nothing.
    using text::Form;
    text::Message reason(Form("the file holds no marks"));
    if (!file.warnings.empty()) {
      const text::Message first = file.warnings.front().WithoutFullStop();
      const size_t more = file.warnings.size() - 1;
      reason =
          more == 0
              ? text::Message(Form("the file holds no marks that can be imported: %1"), {first})
          : more == 1 ? text::Message(Form("the file holds no marks that can be imported: %1, and "
                                           "1 more warning"),
                                      {first})
                      : text::Message(Form("the file holds no marks that can be imported: %1, and "
                                           "%2 more warnings"),
                                      {first, std::to_string(more)});
    }
    throw CatalogueError(CannotImportMessage(fullPath, reason));
  }
  ImportReport report;
  report.warnings = std::move(file.warnings);

  // Packed icons join the project's icons under their own names, never over an existing one;
  // an icon that a mark names takes a new name when its own holds a different picture, and
  // the same picture is shared.
  const std::string iconFolder = marks::IconFolderIn(FProjectDir);
  std::vector<bool> named(file.icons.size(), false);
  for (const exchange::ImportedMark& mark : file.marks) {
    if (mark.packedIcon >= 0) named[static_cast<size_t>(mark.packedIcon)] = true;
  }
  // The folder's files by code-page name in any letter case: their own (UTF-8) names.
  std::map<std::string, std::string, CaseLess> present;
  {
    std::error_code ec;
    for (fs::directory_iterator it(iconFolder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      present.try_emplace(text::Utf8ToCodePage(name), name);
    }
  }
  // The names the project's icons go by, so that each icon costs no walk over them all.
  std::set<std::string, CaseLess> listed;
  for (int i = 0; i < FIcons.Count(); ++i) {
    listed.insert(FIcons.At(i).name);
    if (!FIcons.At(i).fileName.empty()) listed.insert(FIcons.At(i).fileName);
  }
  // A name the file system or the mark's field could not hold is cut to fit.
  const size_t longest = LongestFileName(iconFolder);
  const int fieldSize = marks_.FieldAt(kMarkPicname).Size();
  // The folder's icons must stay within what an open accepts once decoded.
  size_t decoded = 0;
  for (int i = 0; i < FIcons.Count(); ++i) decoded += FIcons.At(i).image.pixels.size();
  std::vector<std::string> storedAs(file.icons.size());  // code page; empty: not stored
  // The icons go to disk together once each was checked; a failure leaves none of them.
  const int iconsBefore = FIcons.Count();
  std::vector<std::pair<std::string, std::string_view>> toWrite;
  try {
    for (size_t i = 0; i < file.icons.size(); ++i) {
      const exchange::PackedIcon& icon = file.icons[i];
      const std::string codePageName = text::Utf8ToCodePage(icon.name);
      const size_t dot = codePageName.find_last_of('.');
      const std::string stem = codePageName.substr(0, dot);
      const std::string extension = codePageName.substr(dot);
      std::string name;
      for (int n = 1; n <= kMostIconCopies && name.empty(); ++n) {
        const std::string candidate =
            FittedName(stem, n == 1 ? extension : "-" + std::to_string(n) + extension, longest,
                       fieldSize > 0 ? static_cast<size_t>(fieldSize) : 0);
        auto found = present.find(candidate);
        if (found == present.end() && !listed.contains(candidate)) {
          name = candidate;
        } else if (found != present.end() && SamePicture(iconFolder + found->second, icon.bytes)) {
          storedAs[i] = text::Utf8ToCodePage(found->second);
          break;
        } else if (!named[i]) {
          break;  // nothing names it: the icon of that name stays the project's
        }
      }
      if (name.empty()) continue;
      RgbaImage image;
      try {
        image = DecodePng(icon.bytes, icon.name);
      } catch (const CatalogueError& e) {
        report.warnings.push_back(
            text::Message(text::Form("icon \"%1\" does not decode and was not added: %2"),
                          {icon.name, e.Said()}));
        continue;
      }
      if (image.pixels.size() > kIconFolderBytes - std::min(decoded, kIconFolderBytes)) {
        report.warnings.push_back(
            text::Message(text::Form("icon \"%1\" was not added: the project's icons would take "
                                     "more than %2 MiB once decoded"),
                          {icon.name, std::to_string(kIconFolderBytes >> 20)}));
        continue;
      }
      decoded += image.pixels.size();
      const std::string fileName = text::CodePageToUtf8(name);
      toWrite.emplace_back(iconFolder + fileName, icon.bytes);
      present.emplace(name, fileName);
      listed.insert(name);
      FIcons.Append(name, std::move(image));
      storedAs[i] = name;
    }
    if (!toWrite.empty()) {
      std::error_code ec;
      fs::create_directories(iconFolder, ec);
      text::WriteNewFilesAtomically(toWrite);
    }
  } catch (...) {
    FIcons.Truncate(iconsBefore);
    throw;
  }

  const std::string categoryId = cats_.FieldAt(kCategoryId).TextValue();
  UndoHistory::Group step(history_);
  for (exchange::ImportedMark& mark : file.marks) {
    marks_.InsertRecord();
    bool cut = false;
    marks::MarkValues values;
    values.name = Fitted(mark.name, marks_.FieldAt(kMarkName), cut);
    values.description = mark.description;
    const std::string& iconName =
        mark.packedIcon >= 0 && !storedAs[static_cast<size_t>(mark.packedIcon)].empty()
            ? storedAs[static_cast<size_t>(mark.packedIcon)]
            : mark.iconName;
    values.iconName = Fitted(iconName, marks_.FieldAt(kMarkPicname), cut);
    values.points = std::move(mark.points);
    values.color1Null = !mark.color1;
    values.color1 = mark.color1.value_or(0);
    values.color2Null = !mark.color2;
    values.color2 = mark.color2.value_or(0);
    WriteMark(marks_, values);
    if (mark.scale1) marks_.FieldAt(kMarkScale1).SetIntegerValue(*mark.scale1);
    if (mark.scale2) marks_.FieldAt(kMarkScale2).SetIntegerValue(*mark.scale2);
    marks_.FieldAt(kMarkVisible).SetBooleanValue(mark.visible.value_or(true));
    marks_.FieldAt(kMarkCategoryId).SetTextValue(categoryId);
    marks_.PostRecord();
    ++report.imported;
    if (mark.lostCharacters || cut) report.warnings.push_back(TextWarning(mark, cut));
    mark = {};  // its memory serves the records that follow
  }
  return report;
}

}  // namespace orvenna::catalogue
