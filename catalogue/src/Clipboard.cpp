// Marks through the clipboard: its forms written and read, and the steps that copy them.
#include "orvenna/catalogue/Clipboard.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/geo/Pasted.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Extended80.h"

namespace orvenna::catalogue {
namespace {

using recordset::Variant;

// Turns the selected marks into several clipboard forms at once and makes marks of whichever form
// a paste receives. A copy settles the rows first, then builds the binary records form, the GPX
// and KML documents and the plain lines from that one list. A paste checks the target category,
// parses the content completely and only then touches the table, inside one undo group and a guard
// that rolls back on failure. The change log's length, noted before the first insert, serves both
// to undo a failed paste and to find the new marks to select. Failures reach the caller as
// exceptions.
constexpr text::Form kNoMarksSelected = text::Form("No marks are selected.");
constexpr text::Form kReadOnly = text::Form("The marks of this catalogue are read-only.");
constexpr text::Form kNoCategory = text::Form("There is no category to paste into.");
constexpr text::Form kNoMarks = text::Form("The clipboard holds no marks.");
constexpr text::Form kDamaged = text::Form("The clipboard's marks are damaged.");
constexpr char kClipboardName[] = "the clipboard";
// Lines of a refused paste that its message lists.
constexpr size_t kListedLines = 20;

// The records form: a signature line, the field names, then each record's values of those
// fields, in little-endian binary so that every value comes back bit for bit.
constexpr std::string_view kRecordsSignature = "orvenna mark records 1\n";

// The enumerators' numbers are written into the form, Null as 0 up to Bytes as 5, so reordering
// them or inserting one in the middle would make existing forms read as other types.
enum class Tag : uint8_t { Null, Integer, Double, Boolean, Text, Bytes };

// Lowest byte first, whatever the machine's own order: 300 in 4 bytes becomes 2C 01 00 00. Bits
// above the given number of bytes are dropped.
void PutUint(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length goes first, so the text may hold zero bytes, tabs or line breaks without any
// escaping.
void PutString(std::string& out, const std::string& text) {
  PutUint(out, text.size(), 4);
  out += text;
}

void PutValue(std::string& out, const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::Null:
      out.push_back(static_cast<char>(Tag::Null));
      return;
    case Variant::Kind::Integer:
      out.push_back(static_cast<char>(Tag::Integer));
      PutUint(out, static_cast<uint32_t>(value.AsInteger()), 4);
      return;
    case Variant::Kind::Double:
      out.push_back(static_cast<char>(Tag::Double));
      // The bit pattern is stored instead of printed digits, so no rounding occurs and even a
      // negative zero survives.
      PutUint(out, std::bit_cast<uint64_t>(value.AsDouble()), 8);
      return;
    case Variant::Kind::Boolean:
      out.push_back(static_cast<char>(Tag::Boolean));
      out.push_back(value.AsBoolean() ? 1 : 0);
      return;
    case Variant::Kind::Text:
      out.push_back(static_cast<char>(Tag::Text));
      PutString(out, value.AsString());
      return;
    case Variant::Kind::Bytes:
      out.push_back(static_cast<char>(Tag::Bytes));
      PutString(out, value.AsString());
      return;
  }
}

// Reads the records form; anything out of place is kDamaged.
class RecordsReader {
 public:
  // Keeps a view and no copy, so the bytes must outlive the reader.
  explicit RecordsReader(std::string_view bytes) : bytes_(bytes) {}

  uint64_t Uint(int bytes) {
    Need(static_cast<size_t>(bytes));
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      // The step through unsigned char keeps a byte such as 0xFF from being sign-extended and
      // filling the higher bytes. 2C 01 00 00 reads as 0x2C + 0x100 = 300.
      value |= uint64_t{static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)])}
               << (8 * i);
    }
    at_ += static_cast<size_t>(bytes);
    return value;
  }
  std::string String() {
    const auto size = static_cast<size_t>(Uint(4));
    // Checked before the string is made, so a false length is refused instead of yielding a
    // shortened text.
    Need(size);
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  Variant Value() {
    // The enum has a fixed underlying type, so casting an unknown byte is well defined; it matches
    // no case and ends in the throw below.
    switch (static_cast<Tag>(Uint(1))) {
      case Tag::Null:
        return {};
      case Tag::Integer:
        // Going through 32 unsigned bits brings negatives back: FF FF FF FF is -1.
        return Variant::Integer(static_cast<int32_t>(static_cast<uint32_t>(Uint(4))));
      case Tag::Double:
        return Variant::Double(std::bit_cast<double>(Uint(8)));
      case Tag::Boolean:
        return Variant::Boolean(Uint(1) != 0);
      case Tag::Text:
        return Variant::Text(String());
      case Tag::Bytes:
        return Variant::Bytes(String());
    }
    throw CatalogueError(text::Message(kDamaged));
  }
  void Skip(std::string_view expected) {
    if (bytes_.substr(at_, expected.size()) != expected)
      throw CatalogueError(text::Message(kDamaged));
    at_ += expected.size();
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  void Need(size_t size) const {
    // Subtracting cannot wrap, because the position moves only past bytes already found present;
    // adding the size to the position could overflow.
    if (bytes_.size() - at_ < size) throw CatalogueError(text::Message(kDamaged));
  }
  std::string_view bytes_;
  size_t at_ = 0;
};

// A mark's fields as the records form carries them: their names and each record's values.
struct Records {
  // A record's value at index i belongs to the name at index i, so each record has as many values
  // as there are names.
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> values;
};

std::string WriteRecords(const Records& records) {
  std::string out(kRecordsSignature);
  // Both counts precede what they count, and the values carry no names of their own; the reader
  // has to follow exactly this order.
  PutUint(out, records.names.size(), 4);
  for (const std::string& name : records.names) PutString(out, name);
  PutUint(out, records.values.size(), 4);
  for (const auto& record : records.values) {
    for (const Variant& value : record) PutValue(out, value);
  }
  return out;
}

Records ReadRecords(std::string_view bytes) {
  RecordsReader in(bytes);
  in.Skip(kRecordsSignature);
  Records records;
  const uint64_t fields = in.Uint(4);
  // Each name takes at least its 4 length bytes, so a count above the total size is false and is
  // refused before the loop starts.
  if (fields > bytes.size()) throw CatalogueError(text::Message(kDamaged));
  for (uint64_t i = 0; i < fields; ++i) records.names.push_back(in.String());
  const uint64_t count = in.Uint(4);
  // With no fields a record takes no bytes at all, so here this bound alone limits how many empty
  // records the loop makes.
  if (count > bytes.size()) throw CatalogueError(text::Message(kDamaged));
  for (uint64_t r = 0; r < count; ++r) {
    std::vector<Variant> record;
    for (uint64_t i = 0; i < fields; ++i) record.push_back(in.Value());
    records.values.push_back(std::move(record));
  }
  // Bytes left over mean that the counts and the content disagree, which is treated as damage too.
  if (!in.AtEnd()) throw CatalogueError(text::Message(kDamaged));
  return records;
}

void CheckWritable(const CatalogueWindow& window) {
  if (MarksReadOnly(window)) throw CatalogueError(text::Message(kReadOnly));
}

// The rows of the selection in view order, the current mark made the selection when none is
// selected; the cursor comes back where it was.
std::vector<recordset::RowRef> SelectedRows(CatalogueWindow& window) {
  // Done before the rows are gathered, so that a mark still being typed is posted and can be among
  // them.
  window.CompletePendingEdits();
  recordset::TRecordTable& marks = window.CDMarks();
  recordset::TBookmarkList& selection = window.MarksSelection();
  if (!marks.Active() || marks.ViewCount() == 0)
    throw CatalogueError(text::Message(kNoMarksSelected));
  if (selection.SelectedCount() == 0 && !marks.AtEnd()) selection.SetCurrentSelected(true);
  // Still zero when the cursor stood past the last row, where there was no current mark to select.
  if (selection.SelectedCount() == 0) throw CatalogueError(text::Message(kNoMarksSelected));
  recordset::LinksSuspension held(marks);
  // Taken before the rows are asked for, since gathering them moves the cursor to each selected
  // mark in turn.
  const recordset::Bookmark back = marks.CurrentBookmark();
  std::vector<recordset::RowRef> rows = window.Exporter().ScopeRows(ExportScope::Selection);
  if (!back.empty()) marks.SeekBookmark(back);
  return rows;
}

Records RecordsOf(const recordset::TRecordTable& marks,
                  const std::vector<recordset::RowRef>& rows) {
  Records records;
  // Starts after the id, so a pasted mark does not bring the copied one's id along. The loop over
  // the values below must cover the same fields, or names and values would no longer line up.
  for (size_t p = kMarkId + 1; p < marks.FieldTotal(); ++p) {
    records.names.push_back(marks.FieldAt(p).FieldName());
  }
  for (const recordset::RowRef& row : rows) {
    std::vector<Variant> record;
    for (size_t p = kMarkId + 1; p < marks.FieldTotal(); ++p) {
      record.push_back(marks.FieldAt(p).VariantIn(row));
    }
    records.values.push_back(std::move(record));
  }
  return records;
}

// Marks without mappable points are skipped by the exporter, so the document can hold fewer marks
// than there are rows. Each call also resets the exporter's own counts of written and skipped
// marks.
std::string Document(CatalogueWindow& window, exchange::FormatId format,
                     const std::vector<recordset::RowRef>& rows) {
  const std::unique_ptr<exchange::MarkWriter> writer =
      exchange::FormatOf(format).newWriter({window.ProgramDir(), window.ProjectDir()});
  window.Exporter().AppendMarks(*writer, format, rows);
  return writer->Document();
}

// One line a mark: the name, a tab, then latitude and longitude parted by a comma and a space. A
// mark of many points gives only its first.
std::string TextLines(const recordset::TRecordTable& marks,
                      const std::vector<recordset::RowRef>& rows) {
  std::string text;
  for (const recordset::RowRef& row : rows) {
    const marks::MarkValues mark =
        ReadMarkIn(marks, row, marks::MarkParts::NameDescriptionFirstPoint);
    // Leaves out marks that have no position to print; taking the front point below relies on
    // this.
    if (!marks::HasMappablePoints(mark.points)) continue;
    const marks::TMarkPoint& first = mark.points.front();
    text += text::CodePageToUtf8(mark.name);
    text += '\t';
    text::AppendFixed6(text, first.lat);
    text += ", ";
    text::AppendFixed6(text, first.lon);
    text += '\n';
  }
  return text;
}

// Takes back what a paste posted when it fails part way, so that none of it stays.
class WholeOrNothing {
 public:
  explicit WholeOrNothing(recordset::TRecordTable& marks)
      : marks_(marks), length_(marks.ChangeLogLength()) {}
  // The unposted record is cancelled first, as it is not yet a change that could be taken back. If
  // the log held 12 changes at the start and holds 15 now, three are then taken back.
  ~WholeOrNothing() {
    if (done_) return;
    marks_.CancelRecord();
    while (marks_.ChangeLogLength() > length_) marks_.TakeBackLastChange();
  }
  // A copy would run the rollback a second time from its own destructor.
  WholeOrNothing(const WholeOrNothing&) = delete;
  WholeOrNothing& operator=(const WholeOrNothing&) = delete;
  void Done() { done_ = true; }

 private:
  recordset::TRecordTable& marks_;
  int length_;
  bool done_ = false;
};

// The current category's id, after the checks every paste makes.
std::string PasteTarget(CatalogueWindow& window) {
  recordset::TRecordTable& cats = window.CDCats();
  // Comes before the test for a current category, so that one still being typed is posted and has
  // its id by then.
  if (cats.Active()) window.CompletePendingEdits();
  if (!cats.Active() || cats.AtEnd()) throw CatalogueError(text::Message(kNoCategory));
  CheckWritable(window);
  return cats.FieldAt(kCategoryId).TextValue();
}

// Selects the marks whose records are these, the last of them current.
void SelectRecords(CatalogueWindow& window, const std::vector<int32_t>& records) {
  recordset::TBookmarkList& selection = window.MarksSelection();
  recordset::TRecordTable& marks = window.CDMarks();
  selection.ClearSelection();
  for (int32_t record : records) {
    // A record that cannot be found in the view stays unselected, without an error.
    if (marks.SeekRecord(record)) selection.SetCurrentSelected(true);
  }
}

// The pasted marks' record numbers, once posted: the table's last inserts.
std::vector<int32_t> InsertedRecords(const recordset::TRecordTable& marks, int fromLength) {
  std::vector<int32_t> records;
  const auto& log = marks.Stored().changeLog;
  // Entries before this index predate the paste: with a starting length of 12 and a log of 15,
  // entries 12 to 14 are looked at.
  for (size_t i = static_cast<size_t>(fromLength); i < log.size(); ++i) {
    if (log[i].kind == recordset::kChangeInsert) records.push_back(log[i].record);
  }
  return records;
}

int PasteRecords(CatalogueWindow& window, const Records& records, const std::string& target) {
  recordset::TRecordTable& marks = window.CDMarks();
  // Both sides declare the same fields; matched by name all the same, so that a form made by
  // another version of the program carries what it can.
  std::vector<std::optional<size_t>> fieldOf;
  for (const std::string& name : records.names) {
    std::optional<size_t> field;
    for (size_t p = kMarkId + 1; p < marks.FieldTotal(); ++p) {
      // The category is never matched, because the marks go into the target and not where they
      // were copied from. Names without a matching field stay empty, and their values are dropped
      // below.
      if (p != kMarkCategoryId && text::EqualIgnoringCase(marks.FieldAt(p).FieldName(), name)) {
        field = p;
      }
    }
    fieldOf.push_back(field);
  }
  recordset::LinksSuspension held(marks);
  for (const auto& record : records.values) {
    marks.InsertRecord();
    for (size_t i = 0; i < record.size(); ++i) {
      if (fieldOf[i]) marks.FieldAt(*fieldOf[i]).SetVariantValue(record[i]);
    }
    // Must be set before the post, which would otherwise store a mark without its new category.
    marks.FieldAt(kMarkCategoryId).SetTextValue(target);
    marks.PostRecord();
  }
  return static_cast<int>(records.values.size());
}

bool LooksLike(std::string_view text, char first) {
  // The set also holds the three bytes of a UTF-8 byte order mark, so one at the start does not
  // hide the bracket. Blank text gives no position and so no match.
  const size_t at = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return at != std::string_view::npos && text[at] == first;
}

// The marks of the first form, in order, that a format reads; none when no form holds any.
std::optional<exchange::ImportedFile> ReadDocument(const ClipboardMarks& content) {
  // Holds pointers into the content, so no text is copied. The order is the preference: dedicated
  // forms come before plain text.
  std::vector<std::pair<exchange::FormatId, const std::string*>> tries;
  if (!content.gpx.empty()) tries.emplace_back(exchange::FormatId::Gpx, &content.gpx);
  if (!content.kml.empty()) tries.emplace_back(exchange::FormatId::Kml, &content.kml);
  if (!content.geoJson.empty()) tries.emplace_back(exchange::FormatId::GeoJson, &content.geoJson);
  if (LooksLike(content.text, '<')) {
    // An opening angle bracket fits both XML formats, so both are tried.
    tries.emplace_back(exchange::FormatId::Gpx, &content.text);
    tries.emplace_back(exchange::FormatId::Kml, &content.text);
  } else if (LooksLike(content.text, '{')) {
    tries.emplace_back(exchange::FormatId::GeoJson, &content.text);
  }
  for (const auto& [format, bytes] : tries) {
    try {
      exchange::ImportedFile file = exchange::ReadImportFile(format, *bytes);
      // A form that parses but holds no marks does not end the search.
      if (!file.marks.empty()) return file;
    } catch (const exchange::ImportFormatError&) {
      // not of this format: the next one may read it
    }
  }
  return std::nullopt;
}

// Coordinates as people paste them, one point mark a line, named by the name beside them or
// else by the position; raises listing the lines that hold no position.
exchange::ImportedFile ReadPastedCoordinates(std::string_view text) {
  const geo::PastedPoints read = geo::ReadPastedPoints(text);
  // A single unreadable line refuses the whole paste, so no mark is made from the good ones.
  if (!read.unread.empty()) {
    using text::Form;
    using text::Message;
    std::optional<Message> lines;
    for (size_t i = 0; i < std::min(read.unread.size(), kListedLines); ++i) {
      const geo::UnreadLine& unread = read.unread[i];
      Message line(Form("line %1: %2"), {std::to_string(unread.number), unread.reason});
      lines = lines ? Message(Form("%1\n%2"), {*lines, line}) : line;
    }
    // With 25 unread lines, 20 are listed and the message ends in "and 5 more".
    if (read.unread.size() > kListedLines) {
      lines = Message(Form("%1\nand %2 more"),
                      {*lines, std::to_string(read.unread.size() - kListedLines)});
    }
    throw CatalogueError(
        Message(Form("Nothing was pasted: these lines hold no position:\n%1"), {*lines}));
  }
  exchange::ImportedFile file;
  for (const geo::PastedPoint& point : read.points) {
    exchange::ImportedMark mark;
    marks::TMarkPoint at{};
    at.lat = text::Extended80::FromDouble(point.position.lat);
    at.lon = text::Extended80::FromDouble(point.position.lon);
    if (point.name.empty()) {
      text::AppendFixed6(mark.name, at.lat);
      mark.name += ", ";
      text::AppendFixed6(mark.name, at.lon);
    } else {
      // Records whether characters were lost, which the import later turns into a warning for this
      // mark.
      mark.name = text::Utf8ToCodePage(point.name, mark.lostCharacters);
    }
    mark.points.push_back(at);
    file.marks.push_back(std::move(mark));
  }
  return file;
}

}  // namespace

bool MarksReadOnly(const CatalogueWindow& window) {
  const recordset::TRecordTable& marks = window.CDMarks();
  // A table that is not open counts as writable here.
  if (!marks.Active()) return false;
  return std::ranges::any_of(marks.Stored().params, [](const recordset::StoredParam& param) {
    return text::EqualIgnoringCase(param.name, "READONLY") &&
           text::EqualIgnoringCase(param.value, "true");
  });
}

ClipboardMarks CopySelectedMarks(CatalogueWindow& window) {
  const std::vector<recordset::RowRef> rows = SelectedRows(window);
  const recordset::TRecordTable& marks = window.CDMarks();
  ClipboardMarks copied;
  // Counts every row, including marks without points that the documents and the text leave out.
  copied.count = static_cast<int>(rows.size());
  copied.records = WriteRecords(RecordsOf(marks, rows));
  copied.gpx = Document(window, exchange::FormatId::Gpx, rows);
  copied.kml = Document(window, exchange::FormatId::Kml, rows);
  copied.text = TextLines(marks, rows);
  return copied;
}

ClipboardMarks CutSelectedMarks(CatalogueWindow& window) {
  // Checked before copying, so a refused cut changes neither the selection nor the marks.
  CheckWritable(window);
  ClipboardMarks copied = CopySelectedMarks(window);
  // Opened after the copy, so that edits completed by copying stay outside the cut's undo step.
  const UndoHistory::Group step(window.History());
  window.MarksSelection().DeleteSelected();
  return copied;
}

PasteReport PasteMarks(CatalogueWindow& window, const ClipboardMarks& content) {
  const std::string target = PasteTarget(window);
  std::optional<Records> records;
  std::optional<exchange::ImportedFile> document;
  // The records form wins whenever present. If it is damaged the paste fails, with no fallback to
  // the poorer forms.
  if (!content.records.empty()) {
    records = ReadRecords(content.records);
  } else {
    document = ReadDocument(content);
  }
  // Text that opens like XML or JSON is not tried as coordinates; it ends in the "no marks"
  // message instead of a list of unreadable lines.
  if (!document && !records && !LooksLike(content.text, '<') && !LooksLike(content.text, '{')) {
    document = ReadPastedCoordinates(content.text);
  }
  if ((!records || records->values.empty()) && (!document || document->marks.empty())) {
    throw CatalogueError(text::Message(kNoMarks));
  }

  recordset::TRecordTable& marks = window.CDMarks();
  // Read after the pending edits were completed, so a mark the user was still typing is not taken
  // for a pasted one.
  const int before = marks.ChangeLogLength();
  PasteReport report;
  {
    const UndoHistory::Group step(window.History());
    // Declared after the undo group and so destroyed before it: a rollback happens while the group
    // is still open.
    WholeOrNothing whole(marks);
    if (records) {
      report.pasted = PasteRecords(window, *records, target);
    } else {
      CatalogueWindow::ImportReport imported =
          window.ImportMarks(std::move(*document), kClipboardName);
      report.pasted = imported.imported;
      report.warnings = std::move(imported.warnings);
    }
    // Reached only when nothing threw; without it the guard would take back a successful paste.
    whole.Done();
  }
  SelectRecords(window, InsertedRecords(marks, before));
  return report;
}

int DuplicateSelectedMarks(CatalogueWindow& window) {
  CheckWritable(window);
  const std::vector<recordset::RowRef> rows = SelectedRows(window);
  const Records records = RecordsOf(window.CDMarks(), rows);
  // Only the records form is filled, so the duplicates keep every field that form carries and land
  // in the current category.
  ClipboardMarks copied;
  copied.records = WriteRecords(records);
  return PasteMarks(window, copied).pasted;
}

}  // namespace orvenna::catalogue
