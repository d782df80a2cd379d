#include "Cli.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/export/Geometry.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Messages.h"
#include "orvenna/text/Prompter.h"

namespace orvenna::cli {
namespace {

using recordset::TRecordTable;

constexpr char kProgram[] = "orvenna-marks";

constexpr char kUsage[] =
    "usage: orvenna-marks resave IN OUT [--merge]\n"
    "       orvenna-marks check FILE [--table categories|marks]\n"
    "       orvenna-marks list DIR [--category ID]\n"
    "       orvenna-marks export DIR --category ID --format kml|kmz|wpt [--rows LIST] OUT\n"
    "       orvenna-marks reindex DIR\n"
    "       orvenna-marks --help\n"
    "       orvenna-marks --version\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line split into positional arguments and the options a command allows.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // valued options; flags map to ""

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::string* Get(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  }
};

Arguments Parse(const std::vector<std::string>& args, size_t first,
                const std::vector<std::string>& flags, const std::vector<std::string>& valued,
                size_t positionalCount) {
  Arguments a;
  auto in = [](const std::vector<std::string>& list, const std::string& s) {
    return std::ranges::find(list, s) != list.end();
  };
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (a.Has(arg)) throw UsageError("option " + arg + " given twice");
      if (in(flags, arg)) {
        a.options[arg] = "";
      } else if (in(valued, arg)) {
        if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
        a.options[arg] = args[++i];
      } else {
        throw UsageError("unknown option " + arg);
      }
    } else {
      a.positional.push_back(arg);
    }
  }
  if (a.positional.size() != positionalCount) {
    throw UsageError(a.positional.size() < positionalCount
                         ? "missing argument"
                         : "unexpected argument " + a.positional.back());
  }
  return a;
}

int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError("malformed " + what + " '" + text + "'");
  }
  return value;
}

// Answers the save dialog with the file named on the command line; a message box means the
// command could not do its work.
class CommandLinePrompter : public text::Prompter {
 public:
  std::string saveFileName;
  std::vector<std::string> messages;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  text::Answer AskYesNoCancel(const std::string&, const std::string&) override {
    return text::Answer::Cancel;
  }
  std::string AskSaveFileName(const text::SaveFileRequest&) override { return saveFileName; }
  std::string AskDirectory(const std::string&) override { return {}; }

  void ThrowIfMessage() const {
    if (!messages.empty()) throw Failure(messages.front());
  }
};

size_t LiveRecords(const recordset::StoredTable& stored) {
  return std::ranges::count_if(stored.records, &recordset::StoredRecord::Live);
}

int Resave(const std::vector<std::string>& args, std::ostream&) {
  Arguments a = Parse(args, 1, {"--merge"}, {}, 2);
  TRecordTable table("Table");
  datapacket::LoadPacketFile(table, a.positional[0]);
  if (a.Has("--merge")) table.MergeChanges();
  datapacket::SavePacketFile(table, a.positional[1]);
  return 0;
}

int Check(const std::vector<std::string>& args, std::ostream& out) {
  Arguments a = Parse(args, 1, {}, {"--table"}, 1);
  std::string name = "Table";
  const std::string* kind = a.Get("--table");
  if (kind && *kind != "categories" && *kind != "marks") {
    throw UsageError("--table takes categories or marks, not '" + *kind + "'");
  }
  if (kind) name = *kind == "categories" ? "CDCats" : "CDMarks";
  TRecordTable table(name);
  if (kind && *kind == "categories") catalogue::DeclareCategoryFields(table);
  if (kind && *kind == "marks") catalogue::DeclareMarkFields(table);
  datapacket::LoadPacketFile(table, a.positional[0]);
  out << LiveRecords(table.Stored()) << " records, " << table.Stored().columns.size()
      << " columns, " << table.PendingChangeCount() << " pending changes\n";
  return 0;
}

// Makes the first category whose id is `id` current.
void SelectCategory(catalogue::TCatalogueWindow& window, int id) {
  TRecordTable& cats = window.CDCats();
  auto& idField = cats.FieldNamed("id");
  for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext()) {
    if (!idField.IsNullValue() && idField.IntegerValue() == id) return;
  }
  throw Failure("No category with id " + std::to_string(id) + ".");
}

void PrintCategories(catalogue::TCatalogueWindow& window, std::ostream& out) {
  TRecordTable& cats = window.CDCats();
  const char* columns[] = {"id", "name", "visible", "AfterScale", "BeforeScale"};
  for (cats.MoveFirst(); !cats.AtEnd(); cats.MoveNext()) {
    for (const char* c : columns) out << PrintableValue(cats.FieldNamed(c).TextValue()) << '\t';
    out << window.CDMarks().ViewCount() << '\n';
  }
}

void PrintMarks(catalogue::TCatalogueWindow& window, std::ostream& out) {
  TRecordTable& marks = window.CDMarks();
  auto& id = marks.FieldAt(catalogue::kMarkId);
  auto& name = marks.FieldAt(catalogue::kMarkName);
  auto& picname = marks.FieldAt(catalogue::kMarkPicname);
  auto& geometry = marks.FieldAt(catalogue::kMarkGeometry);
  for (int i = 0; i < marks.ViewCount(); ++i) {
    recordset::RowRef row = marks.RowAt(i);
    auto points = exporting::DecodeGeometry(geometry.VariantIn(row).AsString());
    out << row.rowNumber << '\t' << PrintableValue(id.TextIn(row)) << '\t'
        << PrintableValue(name.TextIn(row)) << '\t' << PrintableValue(picname.TextIn(row)) << '\t'
        << points.size() << '\t' << exporting::GeometryKindName(exporting::KindOf(points)) << '\n';
  }
}

int List(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out) {
  Arguments a = Parse(args, 1, {}, {"--category"}, 1);
  std::optional<int> category;
  if (const std::string* c = a.Get("--category")) category = ParseInteger(*c, "category id");
  CommandLinePrompter prompter;
  catalogue::TCatalogueWindow window(prompter, programDir);
  window.OpenProject(a.positional[0]);
  if (category) {
    SelectCategory(window, *category);
    PrintMarks(window, out);
  } else {
    PrintCategories(window, out);
  }
  return 0;
}

std::vector<int> ParseRows(const std::string& list) {
  std::vector<int> rows;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    int row = ParseInteger(item, "row number");
    if (row < 1) throw UsageError("malformed row number '" + item + "'");
    rows.push_back(row);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rows;
}

int Export(const std::vector<std::string>& args, const std::string& programDir, std::ostream& err) {
  Arguments a = Parse(args, 1, {}, {"--category", "--format", "--rows"}, 2);
  const std::string* category = a.Get("--category");
  const std::string* format = a.Get("--format");
  if (!category) throw UsageError("missing option --category");
  if (!format) throw UsageError("missing option --format");
  if (*format != "kml" && *format != "kmz" && *format != "wpt") {
    throw UsageError("--format takes kml, kmz or wpt, not '" + *format + "'");
  }
  int categoryId = ParseInteger(*category, "category id");
  std::optional<std::vector<int>> rows;
  if (const std::string* r = a.Get("--rows")) rows = ParseRows(*r);

  CommandLinePrompter prompter;
  prompter.saveFileName = std::filesystem::absolute(a.positional[1]).lexically_normal().string();
  catalogue::TCatalogueWindow window(prompter, programDir);
  window.OpenProject(a.positional[0]);
  SelectCategory(window, categoryId);

  auto& exporter = window.Exporter();
  exporting::ExportReport report;
  if (rows) {
    TRecordTable& marks = window.CDMarks();
    for (int row : *rows) {
      marks.MoveFirst();
      if (row > 1) marks.MoveRows(row - 1);
      if (marks.AtEnd() || marks.RowNumber() != row) {
        throw Failure("No row " + std::to_string(row) + " in category " +
                      std::to_string(categoryId) + ".");
      }
      window.MarksSelection().SetCurrentSelected(true);
    }
    report = *format == "kml"   ? exporter.ExportSelectionToKml()
             : *format == "kmz" ? exporter.ExportSelectionToKmz()
                                : exporter.ExportSelectionToWpt();
  } else {
    report = *format == "kml"   ? exporter.ExportCategoryToKml()
             : *format == "kmz" ? exporter.ExportCategoryToKmz()
                                : exporter.ExportCategoryToWpt();
  }
  prompter.ThrowIfMessage();
  for (const auto& name : report.skippedMarks) {
    err << kProgram << ": warning: mark \"" << PrintableValue(name)
        << "\" has no points and was not exported.\n";
  }
  return 0;
}

int Reindex(const std::vector<std::string>& args, const std::string& programDir) {
  Arguments a = Parse(args, 1, {}, {}, 1);
  CommandLinePrompter prompter;
  catalogue::TCatalogueWindow window(prompter, programDir);
  window.OpenProject(a.positional[0]);
  window.ReindexMarks();
  window.SaveProject();
  prompter.ThrowIfMessage();
  return 0;
}

int Dispatch(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) throw UsageError("missing command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    if (args.size() > 1) throw UsageError("unexpected argument " + args[1]);
    out << kUsage;
    return 0;
  }
  if (command == "--version") {
    if (args.size() > 1) throw UsageError("unexpected argument " + args[1]);
    out << kProgram << ' ' << ORVENNA_VERSION << '\n';
    return 0;
  }
  if (command == "resave") return Resave(args, out);
  if (command == "check") return Check(args, out);
  if (command == "list") return List(args, programDir, out);
  if (command == "export") return Export(args, programDir, err);
  if (command == "reindex") return Reindex(args, programDir);
  throw UsageError("unknown command " + command);
}

}  // namespace

std::string PrintableValue(const std::string& codePageText) {
  std::string utf8 = text::CodePageToUtf8(codePageText);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int Run(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
        std::ostream& err) {
  // Nothing reaches stdout unless the whole command succeeds.
  std::ostringstream buffered;
  std::ostringstream warnings;
  try {
    int status = Dispatch(args, programDir, buffered, warnings);
    out << buffered.str();
    err << warnings.str();
    return status;
  } catch (const UsageError& e) {
    err << kProgram << ": " << e.what() << '\n' << kUsage;
    return 2;
  } catch (const std::exception& e) {
    err << kProgram << ": " << text::WithFullStop(e.what()) << '\n';
    return 1;
  }
}

}  // namespace orvenna::cli
