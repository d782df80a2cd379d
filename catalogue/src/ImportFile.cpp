// Importing a file's marks and packed icons into the current category.
#include <algorithm>
#include <filesystem>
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

std::string TextWarning(const exchange::ImportedMark& mark, bool cut) {
  std::string warning = exchange::WarningMarkName(text::CodePageToUtf8(mark.name)) + ": ";
  if (mark.lostCharacters) warning += "characters the code page lacks became \"?\"";
  if (mark.lostCharacters && cut) warning += ", and ";
  if (cut) warning += "text longer than its field was cut";
  return warning + ".";
}

}  // namespace

CatalogueWindow::ImportReport CatalogueWindow::ImportFile(const std::string& path,
                                                          exchange::FormatId format) {
  namespace fs = std::filesystem;
  const std::string fullPath = fs::absolute(path).lexically_normal().string();
  // A category or mark still being typed is posted first, so that it takes its id.
  if (cats_.Active()) CompletePendingEdits();
  if (!cats_.Active() || cats_.AtEnd()) {
    throw CatalogueError("Cannot import \"" + fullPath +
                         "\": there is no category to import into.");
  }
  const std::string bytes = text::ReadWholeFile(fullPath);
  exchange::ImportedFile file;
  try {
    file = exchange::ReadImportFile(format, bytes);
  } catch (const exchange::ImportFormatError& e) {
    throw CatalogueError("Cannot import \"" + fullPath + "\": " + e.what() + ".");
  }
  ImportReport report;
  report.warnings = std::move(file.warnings);

  // Packed icons join the project's icons under their own names, never over an existing one.
  const std::string iconFolder = marks::IconFolderIn(FProjectDir);
  // The folder's icons must stay within what an open accepts once decoded.
  size_t decoded = 0;
  for (int i = 0; i < FIcons.Count(); ++i) decoded += FIcons.At(i).image.pixels.size();
  for (const exchange::PackedIcon& icon : file.icons) {
    const std::string codePageName = text::Utf8ToCodePage(icon.name);
    std::error_code ec;
    bool taken = FIcons.IndexOf(codePageName) >= 0;
    for (fs::directory_iterator it(iconFolder, ec), end; !taken && !ec && it != end;
         it.increment(ec)) {
      taken = text::EqualIgnoringCase(text::Utf8ToCodePage(it->path().filename().string()),
                                      codePageName);
    }
    if (taken) continue;
    RgbaImage image;
    try {
      image = DecodePng(icon.bytes, icon.name);
    } catch (const CatalogueError& e) {
      report.warnings.push_back(std::string("icon \"") + icon.name +
                                "\" does not decode and was not added: " + e.what());
      continue;
    }
    if (image.pixels.size() > kIconFolderBytes - std::min(decoded, kIconFolderBytes)) {
      report.warnings.push_back("icon \"" + icon.name +
                                "\" was not added: the project's icons would take more than " +
                                std::to_string(kIconFolderBytes >> 20) + " MiB once decoded");
      continue;
    }
    decoded += image.pixels.size();
    fs::create_directories(iconFolder, ec);
    text::WriteFileAtomically(iconFolder + icon.name, icon.bytes);
    FIcons.Append(codePageName, std::move(image));
  }

  const std::string categoryId = cats_.FieldAt(kCategoryId).TextValue();
  UndoHistory::Group step(history_);
  for (const exchange::ImportedMark& mark : file.marks) {
    marks_.InsertRecord();
    bool cut = false;
    marks::MarkValues values;
    values.name = Fitted(mark.name, marks_.FieldAt(kMarkName), cut);
    values.description = mark.description;
    values.iconName = Fitted(mark.iconName, marks_.FieldAt(kMarkPicname), cut);
    values.points = mark.points;
    values.color1Null = !mark.color1;
    values.color1 = mark.color1.value_or(0);
    values.color2Null = !mark.color2;
    values.color2 = mark.color2.value_or(0);
    WriteMark(marks_, values);
    marks_.FieldAt(kMarkVisible).SetBooleanValue(true);
    marks_.FieldAt(kMarkCategoryId).SetTextValue(categoryId);
    marks_.PostRecord();
    ++report.imported;
    if (mark.lostCharacters || cut) report.warnings.push_back(TextWarning(mark, cut));
  }
  return report;
}

}  // namespace orvenna::catalogue
