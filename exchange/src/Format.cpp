// The registry of the exchange formats, and what every format's writer does alike.
#include "orvenna/exchange/Format.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {

// Each defined in its format's file.
extern const Format kKmlFormat;
extern const Format kWptFormat;
extern const Format kKmzFormat;
extern const Format kGpxFormat;
extern const Format kGeoJsonFormat;
extern const Format kGeoPackageFormat;
extern const Format kCsvFormat;
extern const Format kShapefileFormat;

namespace {

// Text that a streaming writer holds before the file takes it: big enough that each write
// costs nothing measurable, small enough to stay in the caches and be reused.
constexpr size_t kFlushAt = size_t{1} << 20;

constexpr text::Form kAllFiles = text::Form("All Files (*.* )");

// One row per format, in menu order.
constexpr std::array<const Format*, 8> kFormats{&kKmlFormat, &kWptFormat,      &kKmzFormat,
                                                &kGpxFormat, &kGeoJsonFormat,  &kGeoPackageFormat,
                                                &kCsvFormat, &kShapefileFormat};

// Every extension of every format, sorted.
std::vector<std::string_view> SortedExtensions() {
  // An extension listed by two formats would appear twice: duplicates are not removed.
  std::vector<std::string_view> all;
  for (const Format* format : kFormats) {
    all.insert(all.end(), format->extensions.begin(), format->extensions.end());
  }
  std::ranges::sort(all);
  return all;
}

}  // namespace

// Two names are equal when neither sorts before the other, so the set treats spellings that differ
// only in case as one.
bool UsedIcons::CaseLess::operator()(std::string_view a, std::string_view b) const {
  return text::CompareIgnoringCase(a, b) < 0;
}

bool UsedIcons::Add(std::string_view name) {
  // The lookup takes the view itself, so a repeated name costs no string; the spelling met first
  // stays.
  if (names_.find(name) != names_.end()) return false;
  names_.emplace(name);
  return true;
}

MarkWriter::~MarkWriter() = default;

// A writer that is never begun has no file_: it only gathers text, for another writer's Join or
// for Document.
void MarkWriter::Begin(const std::string& path) {
  file_ = std::make_unique<text::StagedFile>(path);
  WriteHead(*file_);
}

// Only a streaming writer with an open file sheds its text, once at least 1 MiB has gathered;
// otherwise text_ keeps growing until Join, Finish or Document uses it.
void MarkWriter::Append(const marks::MarkValues& mark) {
  Make(mark);
  if (file_ && Streams() && text_.size() >= kFlushAt) WriteMade(text_);
}

// Parts must be joined in mark order: this writer's own text goes out before the part's. When
// streaming, the part's text is emptied too; otherwise it is copied and left in place.
void MarkWriter::Join(MarkWriter& part) {
  if (file_ && Streams()) {
    WriteMade(text_);
    WriteMade(part.text_);
  } else {
    text_ += part.text_;
  }
  // Added after this writer's own icons, so for names equal but for case the earlier part's
  // spelling wins.
  for (const std::string& icon : part.icons_.Names()) icons_.Add(icon);
  JoinMore(part);
}

// Needs a Begin before it. A streaming writer has emptied text_ by the time WriteRest runs, while
// any other hands it all the marks there. Commit comes last, so an exception on the way leaves the
// file uncommitted.
void MarkWriter::Finish() {
  assert(file_);
  if (Streams()) WriteMade(text_);
  WriteRest(*file_, text_);
  file_->Commit();
  file_.reset();
  text_.clear();
  text_.shrink_to_fit();
}

// Unlike Finish, this passes the gathered text to WriteRest even for a streaming writer, and needs
// no Begin.
std::string MarkWriter::Document() {
  class Bytes : public text::ByteSink {
   public:
    void Write(std::string_view bytes) override { bytes_.append(bytes); }
    const std::string& target() const override { return none_; }
    std::string bytes_, none_;
  } bytes;
  WriteHead(bytes);
  WriteRest(bytes, text_);
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // document would be copied.
  return std::move(bytes.bytes_);
}

void MarkWriter::WriteMade(std::string& made) {
  if (made.empty()) return;
  WriteMarks(*file_, made);
  file_->StartWriteback();
  made.clear();
}

std::span<const Format* const> Formats() { return kFormats; }

// The id must have a row in kFormats: the search result is used without a check. The first * gives
// the table's pointer, the second the format.
const Format& FormatOf(FormatId id) { return **std::ranges::find(kFormats, id, &Format::id); }

const Format* FindFormat(std::string_view name) {
  auto it = std::ranges::find(kFormats, name, &Format::name);
  return it == kFormats.end() ? nullptr : *it;
}

// The dot is sought only after the last slash: "data.v1/marks" has no extension and gives null,
// while "data.v1/marks.CSV" matches ".csv".
const Format* FormatOfPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view extension = file.substr(dot);
  for (const Format* format : kFormats) {
    for (std::string_view known : format->extensions) {
      if (text::EqualIgnoringCase(extension, known)) return format;
    }
  }
  return nullptr;
}

// Texts and patterns alternate, separated by '|', with the catch-all pair last.
std::string Format::Filter() const {
  return std::string(fileKind) + "|*" + Extension() + "|" + kAllFiles.Text() + "|*.*";
}

std::string ImportFilter() {
  std::string patterns;
  for (std::string_view extension : SortedExtensions()) {
    if (!patterns.empty()) patterns += ';';
    patterns.append("*").append(extension);
  }
  return std::string(text::Form("Mark Files")) + "|" + patterns + "|" + kAllFiles.Text() + "|*.*";
}

// The last extension is kept apart for %2: from .a, .b and .c, %1 becomes ".a, .b" and %2 ".c".
text::Message NoImportFormatMessage() {
  const std::vector<std::string_view> all = SortedExtensions();
  std::string list;
  for (size_t i = 0; i + 1 < all.size(); ++i) list.append(i > 0 ? ", " : "").append(all[i]);
  return text::Message(text::Form("its extension is none of %1 and %2"),
                       {list, std::string(all.back())});
}

ImportedFile ReadImportFile(FormatId format, std::string_view bytes, const ImportOptions& options) {
  const Format& info = FormatOf(format);
  // Refused before reading, so that a requested layer is not silently ignored and the whole file
  // imported instead.
  if (!options.layer.empty() && !info.layers) {
    throw ImportFormatError(
        text::Message(text::Form("a %1 file has no layers"), {std::string(info.name)}));
  }
  return info.read(bytes, options);
}

}  // namespace orvenna::exchange
