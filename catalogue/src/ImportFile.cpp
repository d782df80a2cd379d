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

// Cuts the text to the field's width (text fields only); true when it was cut.
bool SetText(recordset::Field& field, const std::string& text, bool limited) {
  if (text.empty()) return false;  // a new record's fields are null already
  bool cut = limited && field.Size() > 0 && text.size() > static_cast<size_t>(field.Size());
  field.SetTextValue(cut ? std::string_view(text).substr(0, static_cast<size_t>(field.Size()))
                         : std::string_view(text));
  return cut;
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
      taken =
          SameTextIgnoringCase(text::Utf8ToCodePage(it->path().filename().string()), codePageName);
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

  const std::string categoryId = cats_.FieldNamed("id").TextValue();
  UndoHistory::Group step(history_);
  for (const exchange::ImportedMark& mark : file.marks) {
    marks_.InsertRecord();
    bool cut = SetText(marks_.FieldAt(kMarkName), mark.name, true);
    SetText(marks_.FieldAt(kMarkDescr), mark.description, false);
    cut |= SetText(marks_.FieldAt(kMarkPicname), mark.iconName, true);
    marks_.FieldAt(kMarkGeometry)
        .SetVariantValue(recordset::Variant::Bytes(std::string(
            reinterpret_cast<const char*>(mark.points.data()), mark.points.size() * 24)));
    text::Extended80 west = mark.points.front().lon, east = west;
    text::Extended80 south = mark.points.front().lat, north = south;
    for (const marks::TMarkPoint& p : mark.points) {
      if (text::CompareExact(p.lon, west) < 0) west = p.lon;
      if (text::CompareExact(p.lon, east) > 0) east = p.lon;
      if (text::CompareExact(p.lat, south) < 0) south = p.lat;
      if (text::CompareExact(p.lat, north) > 0) north = p.lat;
    }
    marks_.FieldAt(kMarkLonL).SetFloatValue(west.ToDouble());
    marks_.FieldAt(kMarkLatT).SetFloatValue(north.ToDouble());
    marks_.FieldAt(kMarkLonR).SetFloatValue(east.ToDouble());
    marks_.FieldAt(kMarkLatB).SetFloatValue(south.ToDouble());
    if (mark.color1) marks_.FieldAt(kMarkColor1).SetIntegerValue(*mark.color1);
    if (mark.color2) marks_.FieldAt(kMarkColor2).SetIntegerValue(*mark.color2);
    marks_.FieldAt(kMarkVisible).SetBooleanValue(true);
    marks_.FieldAt(kMarkCategoryId).SetTextValue(categoryId);
    marks_.PostRecord();
    ++report.imported;
    if (mark.lostCharacters || cut) report.warnings.push_back(TextWarning(mark, cut));
  }
  return report;
}

}  // namespace orvenna::catalogue
