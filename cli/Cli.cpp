// The commands of orvenna-marks.
#include "Cli.h"

#include <getopt.h>
#include <libintl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "orvenna/catalogue/CatalogueFiles.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Exporter.h"
#include "orvenna/catalogue/Merge.h"
#include "orvenna/catalogue/Prompter.h"
#include "orvenna/catalogue/TableFiles.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Error.h"
#include "orvenna/text/Files.h"
#include "orvenna/text/Messages.h"

namespace orvenna::cli {
namespace {

// Runs one command line and turns its outcome into an exit status. Run hands the words to
// Dispatch, which picks the command by the first of them; each command splits the rest with Parse
// and works through the catalogue functions or a CatalogueWindow. Output and warnings gather in
// buffers that Run writes out after the command has returned, while errors travel to it as
// exceptions. Two variables are shared by the whole file: translating, set by UseTranslations
// before texts can appear in the user's language, and failureStatus, which Run resets and diff and
// merge raise to 2.
constexpr char kProgram[] = "orvenna-marks";
constexpr char kTextDomain[] = "orvenna-marks";

// CommandUsage cuts a command's help out of this text, so a command's line has to keep the form of
// program name, one space, command, one space.
constexpr char kUsage[] =
    "usage: orvenna-marks resave IN OUT [--merge]\n"
    "       orvenna-marks check FILE [--table categories|marks] [--verbose]\n"
    "       orvenna-marks list DIR [--category ID]\n"
    "       orvenna-marks export DIR --category ID --format kml|kmz|wpt|gpx|geojson|gpkg|csv|shp "
    "[--rows LIST] OUT\n"
    "       orvenna-marks import DIR --category ID [--format kml|kmz|wpt|gpx|geojson|gpkg|csv|shp] "
    "[--encoding NAME] [--layer NAME] FILE\n"
    "       orvenna-marks reindex DIR\n"
    "       orvenna-marks show FILE|DIR\n"
    "       orvenna-marks diff A B\n"
    "       orvenna-marks merge BASE OURS THEIRS\n"
    "       orvenna-marks --help\n"
    "       orvenna-marks COMMAND --help\n"
    "       orvenna-marks --version\n";

// Control characters as escapes, so that text from a catalogue cannot drive the terminal:
// C0 and DEL as \xNN, C1 (U+0080..U+009F) as \xNN of its code point, the bidirectional
// embeddings, overrides and isolates as \uNNNN; any other byte as it is.
void AppendPrintable(std::string& out, std::string_view utf8, bool escapeBackslash) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\\':
        // Doubling tells a real backslash from an escape: a newline prints as \n, while a
        // backslash followed by the letter n prints as \\n. PrintableMessage leaves it single.
        out += escapeBackslash ? "\\\\" : "\\";
        continue;
      default:
        break;
    }
    unsigned code = byte;
    // In UTF-8 the code points U+0080 to U+009F are C2 followed by a byte equal to the code point,
    // so C2 85 becomes \x85. Other characters that start with C2, and a C2 at the very end, pass
    // through unchanged.
    if (byte == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        ++i;
      }
    } else if (byte == 0xE2 && i + 2 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      const unsigned point = (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
      const bool continued = (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80;
      const unsigned full = 0x2000 | point;
      if (continued && ((full >= 0x202A && full <= 0x202E) || (full >= 0x2066 && full <= 0x2069))) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(full >> shift) & 0xF];
        i += 2;
        continue;
      }
    }
    // A C1 character has code set to its second byte, which differs from the lead byte, so it
    // falls through to the escape below. So do bytes under 0x20 and DEL: 0x1B comes out as \x1b.
    if (code == byte && (byte >= 0x20 && byte != 0x7F)) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  }
}

// The command line's own texts in the user's language; %1, %2 ... take the values.
bool translating = false;

// What lookup finds in the user's language for messages; the system's own words (strerror's
// among them) stay in the C locale.
template <class Lookup>
std::string InUsersLanguage(Lookup lookup) {
  // Copied into a string, because a later setlocale call may overwrite the text behind the
  // returned pointer.
  const std::string before = std::setlocale(LC_MESSAGES, nullptr);
  std::setlocale(LC_MESSAGES, "");
  // The lookup's result is copied while the user's locale is still set; the locale goes back only
  // after that.
  std::string translated = lookup();
  std::setlocale(LC_MESSAGES, before.c_str());
  return translated;
}

std::string Translated(const char* form) {
  // Until UseTranslations has run, forms are used as written. After that, dgettext returns the
  // form itself when it finds no translation.
  if (!translating) return form;
  return InUsersLanguage([&] { return dgettext(kTextDomain, form); });
}

// A message of the core in the user's language: each form translated, the values as they are.
std::string Worded(const text::Message& message) {
  return message.Worded([](const std::string& form) { return Translated(form.c_str()); });
}

std::string Say(const char* form, std::initializer_list<std::string> values = {}) {
  return text::FillForm(Translated(form), values);
}

// The form of the count's plural (%1 the count), in the user's language.
std::string SayCount(const char* singular, const char* plural, unsigned long count) {
  // dngettext picks the plural form by the rule of the language it finds, which may have more than
  // two. Without translation the English rule holds: 1 takes the singular, 0 and the rest the
  // plural.
  const std::string form =
      translating ? InUsersLanguage([&] { return dngettext(kTextDomain, singular, plural, count); })
                  : (count == 1 ? singular : plural);
  return text::FillForm(form, {std::to_string(count)});
}

void Warn(std::ostream& err, const std::string& warning) {
  err << kProgram << ": " << Say("warning: %1", {warning}) << '\n';
}

// The command line itself is wrong: Run prints the message with the whole usage text and returns
// 2, whatever failureStatus is.
class UsageError : public text::Error {
 public:
  using Error::Error;
};

// The command line was fine but the work could not be done. Run has no clause of its own for it,
// so it ends in the one for std::exception, with failureStatus and without the usage text.
class Failure : public text::Error {
 public:
  using Error::Error;
};

// A failed read whose position goes on a second line (check --verbose).
class PositionedFailure : public text::Error {
 public:
  using Error::Error;
};

// A command line split into positional arguments and the options a command allows.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // valued options; flags map to ""

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Null when the option was not given. The pointer leads into the map, so it is good only as long
  // as this Arguments lives and keeps the entry.
  const std::string* Get(const std::string& name) const {
    auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  }
};

// Asked for by COMMAND --help: that command's usage goes to stdout.
class HelpRequest : public std::exception {};

// getopt_long gives the usual habits: options anywhere among the positional arguments,
// --name=VALUE as well as --name VALUE, and -- ending the options.
Arguments Parse(const std::vector<std::string>& args, size_t first,
                const std::vector<std::string>& flags, const std::vector<std::string>& valued,
                size_t positionalCount) {
  // Also the short option in the string given to getopt_long, so -h and --help arrive as the same
  // code.
  constexpr int kHelp = 'h';
  std::vector<std::string> names{"--help"};
  names.insert(names.end(), flags.begin(), flags.end());
  names.insert(names.end(), valued.begin(), valued.end());
  std::vector<option> table;
  for (size_t i = 0; i < names.size(); ++i) {
    // Index 0 is --help, the flags follow, then the valued options. For check, --verbose has index
    // 1 and takes no value, and --table has index 2, beyond the one flag, and needs one.
    const bool takesValue = i > flags.size();
    // The table points into names, two characters in to skip the dashes, so names must not change
    // from here on. Codes start above 256, clear of characters and of getopt's own 1, '?' and ':';
    // nameOf subtracts 256 to get back to the name.
    table.push_back({names[i].c_str() + 2, takesValue ? required_argument : no_argument, nullptr,
                     i == 0 ? kHelp : 256 + static_cast<int>(i)});
  }
  // getopt_long finds the end of the table by an entry of zeros.
  table.push_back({nullptr, 0, nullptr, 0});
  auto nameOf = [&](int code) { return code == kHelp ? names[0] : names[size_t(code - 256)]; };

  // getopt expects a program name in front and writable char pointers, so the words are copied;
  // argv points into the copies, and argc leaves out the closing null.
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Arguments a;
  optind = 0;  // a fresh scan for every command line
  // Silences getopt's own messages, as errors are thrown from here in the user's language.
  opterr = 0;
  // "-" keeps the arguments in order whatever POSIXLY_CORRECT says; ":" reports a missing value.
  for (int code; (code = getopt_long(argc, argv.data(), "-:h", table.data(), nullptr)) != -1;) {
    // With the leading "-" in the option string, a word that is no option comes back as code 1, in
    // its place among the options.
    if (code == 1) {
      a.positional.push_back(optarg);
      continue;
    }
    if (code == '?') {
      // For '?', optopt holds the code of a known option that was given a value it does not take,
      // as in --verbose=1. It holds the character of an unknown short option, and 0 for an unknown
      // long one.
      const bool known = optopt != 0 && (optopt == kHelp || optopt >= 256);
      if (known) throw UsageError(Say("option %1 takes no value", {nameOf(optopt)}));
      // An unknown long option is the word just scanned, at optind - 1. It is cut at the equals
      // sign, so --foo=3 is reported as --foo.
      const std::string arg = optopt != 0 ? std::string("-") + char(optopt) : argv[optind - 1];
      throw UsageError(Say("unknown option %1", {arg.substr(0, arg.find('='))}));
    }
    if (code == ':') throw UsageError(Say("option %1 needs a value", {nameOf(optopt)}));
    if (code == kHelp) throw HelpRequest();
    const std::string& name = nameOf(code);
    // The name comes from the table, not from the word typed. getopt_long accepts unambiguous
    // abbreviations, so --cat 3 followed by --category 4 counts as given twice.
    if (a.Has(name)) throw UsageError(Say("option %1 given twice", {name}));
    a.options[name] = optarg ? optarg : "";
  }
  // Words after -- are not scanned. They start at optind, which indexes words as it does argv, and
  // count as positional even if they begin with a dash.
  a.positional.insert(a.positional.end(), words.begin() + optind, words.end());
  if (a.positional.size() != positionalCount) {
    throw UsageError(a.positional.size() < positionalCount
                         ? Say("missing argument")
                         : Say("unexpected argument %1", {a.positional.back()}));
  }
  return a;
}

// The lines of the usage text that show one command.
std::string CommandUsage(const std::string& command) {
  std::istringstream lines(kUsage);
  std::string usage;
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find(kProgram);
    if (start == std::string::npos) continue;
    // sizeof counts the closing null as well, 14 for the 13 characters of the name, which also
    // steps over the space behind it. The space added to the command keeps "re" from matching
    // "reindex".
    if (line.compare(start + sizeof kProgram, command.size() + 1, command + " ") != 0) continue;
    // The first line found gets "usage: " and later ones seven spaces, so that they line up. A
    // command without a line yields an empty string, which Dispatch uses to tell whether it knows
    // the word.
    usage += (usage.empty() ? "usage: " : "       ") + line.substr(start) + '\n';
  }
  return usage;
}

int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no leading space and takes no plus sign; it stops at the first character that
  // does not fit. For "12x" it stops at the x, short of end, so the text is refused, as is a
  // number too large for int.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError(Say("malformed %1 '%2'", {Say(what.c_str()), text}));
  }
  return value;
}

// Answers the save dialog with the file named on the command line; a message box means the
// command could not do its work.
class CommandLinePrompter : public catalogue::Prompter {
 public:
  // Set by Export before the window asks for it; it stays empty for the other commands.
  std::string saveFileName;
  std::vector<std::string> messages;

  // Messages are only collected here, as the window calls this in the middle of its work. A
  // command has to call ThrowIfMessage afterwards, or the failure would go unnoticed and the
  // status would be 0.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  catalogue::Answer AskYesNoCancel(const std::string&, const std::string&) override {
    return catalogue::Answer::Cancel;
  }
  std::string AskSaveFileName(catalogue::SaveFileRequest&) override { return saveFileName; }
  std::string AskDirectory(const std::string&) override { return {}; }

  void ThrowIfMessage() const {
    // The first message becomes the error; later ones are not shown.
    if (!messages.empty()) throw Failure(messages.front());
  }
};

int Resave(const std::vector<std::string>& args, std::ostream&) {
  Arguments a = Parse(args, 1, {"--merge"}, {}, 2);
  catalogue::ResaveTableFile(a.positional[0], a.positional[1], a.Has("--merge"));
  return 0;
}

int Check(const std::vector<std::string>& args, std::ostream& out) {
  Arguments a = Parse(args, 1, {"--verbose"}, {"--table"}, 1);
  catalogue::TableKind kind = catalogue::TableKind::Any;
  if (const std::string* table = a.Get("--table")) {
    if (*table != "categories" && *table != "marks") {
      throw UsageError(Say("--table takes categories or marks, not '%1'", {*table}));
    }
    kind = *table == "categories" ? catalogue::TableKind::Categories : catalogue::TableKind::Marks;
  }
  catalogue::TableFileSummary summary;
  try {
    summary = catalogue::CheckTableFile(a.positional[0], kind);
  } catch (const text::Error& e) {
    // The error is replaced by one with a position only if --verbose was given and the position is
    // known. Otherwise the bare throw passes the original on with its own type.
    if (a.Has("--verbose") && e.Position()) throw PositionedFailure(e.Said(), *e.Position());
    throw;
  }
  out << summary.records << " records, " << summary.columns << " columns, "
      << summary.pendingChanges << " pending changes\n";
  return 0;
}

void PrintCategories(catalogue::CatalogueWindow& window, std::ostream& out) {
  for (const auto& c : window.ListCategories()) {
    // The values are escaped, so a tab or line break inside a name cannot split a row or shift its
    // columns.
    for (const std::string* text : {&c.id, &c.name, &c.visible, &c.afterScale, &c.beforeScale}) {
      out << PrintableValue(*text) << '\t';
    }
    out << c.markCount << '\n';
  }
}

void PrintMarks(const catalogue::CatalogueWindow& window, std::ostream& out) {
  for (const auto& m : window.ListMarks()) {
    out << m.rowNumber << '\t' << PrintableValue(m.id) << '\t' << PrintableValue(m.name) << '\t'
        << PrintableValue(m.picname) << '\t' << m.pointCount << '\t' << m.kind << '\n';
  }
}

int List(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out) {
  Arguments a = Parse(args, 1, {}, {"--category"}, 1);
  std::optional<int> category;
  // Parsed before the project is opened, so a malformed id is reported without touching the
  // folder.
  if (const std::string* c = a.Get("--category")) category = ParseInteger(*c, "category id");
  CommandLinePrompter prompter;
  catalogue::CatalogueWindow window(prompter, programDir);
  window.OpenProject(a.positional[0]);
  if (category) {
    window.SelectCategoryById(*category);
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
    // For "3,7" the first item is one character from 0, then start becomes 2 and the last item
    // runs to the end. An empty item, as in "3," or an empty list, is refused by ParseInteger.
    // Order and duplicates are kept.
    std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    int row = ParseInteger(item, "row number");
    if (row < 1) throw UsageError(Say("malformed %1 '%2'", {Say("row number"), item}));
    rows.push_back(row);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rows;
}

std::string FormatNames() {
  std::string names;
  const auto formats = catalogue::Formats();
  for (size_t i = 0; i < formats.size(); ++i) {
    // The last name is joined by the translated " or ", the earlier ones by commas: kml, kmz or
    // wpt. A single name stands alone.
    if (i > 0) names += i + 1 == formats.size() ? Say(" or ") : ", ";
    names += formats[i]->name;
  }
  return names;
}

// A folder of the system's temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvenna-marks-XXXXXX").string();
    // mkdtemp replaces the six X's in place and needs them at the end of the string, so the slash
    // is added only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw text::FileError(text::CannotCreateMessage(pattern, errno));
    }
    path_ = pattern + "/";
  }
  ~ScratchFolder() {
    // With an error_code, remove_all reports a failure there instead of throwing, which matters in
    // a destructor that may run while another exception is on its way.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would share the path, and the first of the two destroyed would remove the folder under
  // the other.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool IsStandardStream(const std::string& file, const char* device) {
  // The match is exact, so a file really named "-" can still be given as "./-".
  return file == "-" || file == device;
}

int Export(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
           std::ostream& err) {
  Arguments a = Parse(args, 1, {}, {"--category", "--format", "--rows"}, 2);
  const std::string* category = a.Get("--category");
  const std::string* formatName = a.Get("--format");
  // Options and numbers are checked before a window exists, so a wrong command line ends here
  // without opening the catalogue.
  if (!category) throw UsageError(Say("missing option %1", {"--category"}));
  if (!formatName) throw UsageError(Say("missing option %1", {"--format"}));
  const catalogue::Format* format = catalogue::FindFormat(*formatName);
  if (!format) throw UsageError(Say("--format takes %1, not '%2'", {FormatNames(), *formatName}));
  int categoryId = ParseInteger(*category, "category id");
  std::optional<std::vector<int>> rows;
  if (const std::string* r = a.Get("--rows")) rows = ParseRows(*r);

  CommandLinePrompter prompter;
  // Standard output takes the file once it is whole, made under the format's usual name.
  std::optional<ScratchFolder> scratch;
  if (IsStandardStream(a.positional[1], "/dev/stdout")) {
    scratch.emplace();
    prompter.saveFileName = scratch->path() + std::string(format->defaultFileName);
  } else {
    // With /data as the working folder, maps/../out.kml becomes /data/out.kml. The dots are folded
    // by text alone, without looking at links on the disk.
    prompter.saveFileName = std::filesystem::absolute(a.positional[1]).lexically_normal().string();
  }
  catalogue::CatalogueWindow window(prompter, programDir);
  window.OpenProject(a.positional[0]);
  window.SelectCategoryById(categoryId);
  if (rows) window.SelectMarksByRows(*rows);
  const catalogue::ExportReport report = window.Export(
      rows ? catalogue::ExportScope::Selection : catalogue::ExportScope::Category, format->id);
  // Thrown before the report is read: after a message the export counts as failed, and neither
  // warnings nor a scratch file should go out.
  prompter.ThrowIfMessage();
  for (const std::string& mark : report.cutMarks) {
    Warn(err,
         Say("mark \"%1\" has a text longer than the format holds and was exported with it cut.",
             {PrintableValue(mark)}));
  }
  for (const auto& mark : report.skippedMarks) {
    const std::string name = PrintableValue(mark.name);
    Warn(err, mark.offEarth ? Say("mark \"%1\" has coordinates that are not finite or lie outside "
                                  "latitude -90..90, longitude -180..180 and was not exported.",
                                  {name})
                            : Say("mark \"%1\" has no points and was not exported.", {name}));
  }
  // The file is read while scratch still exists, as its destructor removes the folder when the
  // function returns.
  if (scratch) out << text::ReadWholeFile(prompter.saveFileName);
  return 0;
}

int Import(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
           std::ostream& err) {
  Arguments a = Parse(args, 1, {}, {"--category", "--format", "--encoding", "--layer"}, 2);
  const std::string* category = a.Get("--category");
  if (!category) throw UsageError(Say("missing option %1", {"--category"}));
  int categoryId = ParseInteger(*category, "category id");
  const std::string& file = a.positional[1];
  exchange::ImportOptions options;
  if (const std::string* encoding = a.Get("--encoding")) options.encoding = *encoding;
  const catalogue::Format* format = nullptr;
  if (const std::string* name = a.Get("--format")) {
    // A format named by --format wins, and the file's name is then not consulted.
    format = catalogue::FindFormat(*name);
    if (!format) throw UsageError(Say("--format takes %1, not '%2'", {FormatNames(), *name}));
  } else {
    format = catalogue::FormatOfPath(file);
    if (!format) throw UsageError(Say("cannot tell the format of '%1': give --format", {file}));
  }

  CommandLinePrompter prompter;
  catalogue::CatalogueWindow window(prompter, programDir);
  if (const std::string* layer = a.Get("--layer")) {
    // Refused rather than ignored, and before any input is read, so that nobody takes the whole
    // file for the layer asked for.
    if (!format->layers) {
      throw UsageError(
          Say("--layer takes a file of layers, not a %1 file", {std::string(format->name)}));
    }
    options.layer = *layer;
  }
  // Standard input is read before the catalogue is locked, however long a pipe takes.
  std::optional<std::string> piped;
  if (IsStandardStream(file, "/dev/stdin")) {
    // A byte beyond what an import reads is enough for the import to refuse it.
    piped.emplace();
    std::string chunk(size_t{1} << 16, '\0');
    // A last, short chunk makes read fail but still leaves its length in gcount, so it is
    // appended; the next read gets nothing and ends the loop. The size test ends it too, once
    // piped holds more than kMostImportBytes.
    while (piped->size() <= exchange::kMostImportBytes &&
           std::cin.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0) {
      piped->append(chunk.data(), static_cast<size_t>(std::cin.gcount()));
    }
    // The end of input also puts the stream in a failed state, so only bad() tells a real read
    // error. The stream gives no reason, hence the general EIO.
    if (std::cin.bad()) throw text::FileError(text::CannotOpenMessage(file, EIO));
  }
  catalogue::CatalogueWindow::ImportReport report;
  // The category is selected and the marks imported inside the callback, so both belong to the one
  // change of the project. The report lives outside it to be read afterwards.
  window.ChangeProject(a.positional[0], [&] {
    window.SelectCategoryById(categoryId);
    report = piped ? window.ImportBytes(*piped, file, format->id, options)
                   : window.ImportFile(file, format->id, options);
  });
  prompter.ThrowIfMessage();
  for (const text::Message& warning : report.warnings) {
    Warn(err, PrintableMessage(Worded(warning)));
  }
  out << SayCount("Imported %1 mark.", "Imported %1 marks.",
                  static_cast<unsigned long>(report.imported))
      << '\n';
  return 0;
}

int Reindex(const std::vector<std::string>& args, const std::string& programDir) {
  Arguments a = Parse(args, 1, {}, {}, 1);
  CommandLinePrompter prompter;
  catalogue::CatalogueWindow window(prompter, programDir);
  // The work is done inside ChangeProject's callback, and messages are looked at once that call
  // has returned.
  window.ChangeProject(a.positional[0], [&] { window.ReindexMarks(); });
  prompter.ThrowIfMessage();
  return 0;
}

// diff and merge fail as diff(1) does, with status 2, since 1 tells that files differ.
int failureStatus = 1;

// Two or three catalogue folders, or as many table files: which it is.
bool AllFolders(const std::vector<std::string>& paths) {
  size_t folders = 0;
  // A path that does not exist counts as no folder. Two missing paths are therefore taken for
  // table files, and reading the first one is what fails.
  for (const std::string& p : paths) folders += std::filesystem::is_directory(p) ? 1 : 0;
  if (folders != 0 && folders != paths.size()) {
    throw UsageError(Say("give catalogue folders or table files, not both"));
  }
  return folders != 0;
}

const char* TableName(catalogue::RecordKind kind) {
  return kind == catalogue::RecordKind::Mark ? "CDMarks" : "CDCats";
}

// The kind of the tables of files compared or merged: the one their columns tell.
catalogue::RecordKind KindOfFiles(const std::vector<const recordset::StoredTable*>& tables) {
  std::optional<catalogue::RecordKind> kind;
  for (const recordset::StoredTable* t : tables) {
    // A table without columns tells nothing of its kind and is passed over: an empty base with two
    // marks tables still gives Mark. If none has columns, the kind falls back to Category.
    if (t->columns.empty()) continue;
    const catalogue::RecordKind k = catalogue::RecordKindOf(*t);
    if (kind && *kind != k) throw Failure(Say("the files hold different tables"));
    kind = k;
  }
  return kind.value_or(catalogue::RecordKind::Category);
}

void PrintRecords(const recordset::StoredTable& table, catalogue::RecordKind kind,
                  std::ostream& out) {
  const char* word = catalogue::RecordWord(kind);
  for (const catalogue::PrintedRecord& r : catalogue::PrintTable(table, TableName(kind))) {
    for (const auto& [field, value] : r.values) {
      if (field == "id") continue;  // the line names it
      // The text goes out by PrintableText, which expects UTF-8, and not by PrintableValue, which
      // converts from the code page first.
      out << word << ' ' << r.id << ' ' << field << ": " << PrintableText(value) << '\n';
    }
  }
}

int Show(const std::vector<std::string>& args, std::ostream& out) {
  Arguments a = Parse(args, 1, {}, {}, 1);
  const std::string& path = a.positional[0];
  // A folder prints both of its tables, categories before marks; a single file prints the one kind
  // its columns tell.
  if (std::filesystem::is_directory(path)) {
    const catalogue::CatalogueTables tables = catalogue::ReadCatalogueTables(path);
    PrintRecords(tables.categories, catalogue::RecordKind::Category, out);
    PrintRecords(tables.marks, catalogue::RecordKind::Mark, out);
  } else {
    const recordset::StoredTable table = catalogue::ReadTableFile(path);
    PrintRecords(table, KindOfFiles({&table}), out);
  }
  return 0;
}

// A value as diff and merge print it: as list prints it, null as nothing.
std::string Shown(const std::optional<std::string>& value) {
  return value ? PrintableText(*value) : std::string();
}

bool PrintDifferences(const recordset::StoredTable& a, const recordset::StoredTable& b,
                      catalogue::RecordKind kind, std::ostream& out) {
  const char* word = catalogue::RecordWord(kind);
  const auto differences = catalogue::DiffTables(a, b, TableName(kind));
  for (const catalogue::TableDifference& d : differences) {
    switch (d.kind) {
      case catalogue::TableDifference::Kind::Added:
        out << "+ " << word << ' ' << d.id << " \"" << Shown(d.name) << "\"\n";
        break;
      case catalogue::TableDifference::Kind::Removed:
        out << "- " << word << ' ' << d.id << " \"" << Shown(d.name) << "\"\n";
        break;
      case catalogue::TableDifference::Kind::Changed:
        // Since null prints as nothing, a field that was null and is now 5 reads as an arrow with
        // only a space before it and 5 after.
        out << "~ " << word << ' ' << d.id << ' ' << d.field << ": " << Shown(d.old) << " -> "
            << Shown(d.now) << '\n';
        break;
    }
  }
  return !differences.empty();
}

int Diff(const std::vector<std::string>& args, std::ostream& out) {
  // Set before parsing and reading, so that a failure in any later step already gives 2 and cannot
  // be taken for "files differ".
  failureStatus = 2;
  Arguments a = Parse(args, 1, {}, {}, 2);
  bool differ = false;
  if (AllFolders(a.positional)) {
    const catalogue::CatalogueTables from = catalogue::ReadCatalogueTables(a.positional[0]);
    const catalogue::CatalogueTables to = catalogue::ReadCatalogueTables(a.positional[1]);
    // Unlike ||, the |= operator evaluates its right side in any case, so the marks are compared
    // and printed even if the categories already differ.
    differ |=
        PrintDifferences(from.categories, to.categories, catalogue::RecordKind::Category, out);
    differ |= PrintDifferences(from.marks, to.marks, catalogue::RecordKind::Mark, out);
  } else {
    const recordset::StoredTable from = catalogue::ReadTableFile(a.positional[0]);
    const recordset::StoredTable to = catalogue::ReadTableFile(a.positional[1]);
    differ = PrintDifferences(from, to, KindOfFiles({&from, &to}), out);
  }
  return differ ? 1 : 0;
}

// Writes one line per conflict, with the values escaped. For a deletion, base stands in the place
// of the record's name and field goes in the brackets; for a field conflict all three values are
// shown.
void ReportConflicts(const catalogue::TableMerge& merge, std::ostream& err) {
  for (const catalogue::MergeConflict& c : merge.conflicts) {
    const std::string id = std::to_string(c.id);
    err << kProgram << ": ";
    switch (c.kind) {
      case catalogue::ConflictKind::Field:
        err << Say("conflict: %1 %2 %3: base \"%4\", ours \"%5\", theirs \"%6\"; ours is kept",
                   {c.table, id, c.field, Shown(c.base), Shown(c.ours), Shown(c.theirs)});
        break;
      case catalogue::ConflictKind::DeletedOurs:
        err << Say(
            "conflict: %1 %2 \"%3\" deleted in ours, changed in theirs (%4); it stays "
            "deleted",
            {c.table, id, Shown(c.base), c.field});
        break;
      case catalogue::ConflictKind::DeletedTheirs:
        err << Say("conflict: %1 %2 \"%3\" deleted in theirs, changed in ours (%4); ours is kept",
                   {c.table, id, Shown(c.base), c.field});
        break;
    }
    err << '\n';
  }
}

int Merge(const std::vector<std::string>& args, std::ostream& err) {
  failureStatus = 2;
  Arguments a = Parse(args, 1, {}, {}, 3);
  const std::string& oursPath = a.positional[1];
  // The lock's path is made absolute, normal and closed by a slash, so "cat" and "./cat/" both
  // give /data/cat/ when run in /data.
  if (AllFolders(a.positional)) {
    // OURS is read, merged into and written as one writer of that catalogue.
    const catalogue::CatalogueLock lock(
        (std::filesystem::absolute(oursPath) / "").lexically_normal().string());
    const catalogue::CatalogueMerge merge = catalogue::MergeCatalogues(
        catalogue::ReadCatalogueTables(a.positional[0]), catalogue::ReadCatalogueTables(oursPath),
        catalogue::ReadCatalogueTables(a.positional[2]));
    // Written only after all three catalogues have been read and merged, so a failed read leaves
    // OURS as it was. Conflicts do not hold the writing back; they are reported and give status 1.
    catalogue::WriteCatalogueTables(oursPath, {merge.categories.merged, merge.marks.merged});
    ReportConflicts(merge.categories, err);
    ReportConflicts(merge.marks, err);
    return merge.HasConflicts() ? 1 : 0;
  }
  const recordset::StoredTable base = catalogue::ReadTableFile(a.positional[0]);
  const recordset::StoredTable ours = catalogue::ReadTableFile(oursPath);
  const recordset::StoredTable theirs = catalogue::ReadTableFile(a.positional[2]);
  const catalogue::RecordKind kind = KindOfFiles({&base, &ours, &theirs});
  const catalogue::TableMerge merge = catalogue::MergeTables(base, ours, theirs, TableName(kind));
  // As with folders, OURS is replaced even when there are conflicts.
  catalogue::WriteTableFile(oursPath, merge.merged);
  ReportConflicts(merge, err);
  // Merged alone, a categories table cannot move the marks of a category it renumbers.
  const bool lonelyRenumbering = kind == catalogue::RecordKind::Category;
  // If category 5 of theirs had to become 9, marks of theirs kept in another file still say 5, so
  // each pair is reported. For a marks table the loop ends at once.
  for (const auto& [was, now] : merge.renumbered) {
    if (!lonelyRenumbering) break;
    err << kProgram << ": "
        << Say("conflict: category %1 of theirs is now category %2; marks of theirs in it still "
               "name %1",
               {std::to_string(was), std::to_string(now)})
        << '\n';
  }
  // Renumbered categories count as conflicts here even if the merge found none; renumbered marks
  // do not.
  return merge.conflicts.empty() && !(lonelyRenumbering && !merge.renumbered.empty()) ? 0 : 1;
}

int Dispatch(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) throw UsageError(Say("missing command"));
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    // --help COMMAND, as COMMAND --help.
    if (args.size() == 2 && !CommandUsage(args[1]).empty()) {
      out << CommandUsage(args[1]);
      return 0;
    }
    // Also reached by --help with one word that has no usage line: that word is then the
    // unexpected argument.
    if (args.size() > 1) throw UsageError(Say("unexpected argument %1", {args[1]}));
    out << kUsage;
    return 0;
  }
  if (command == "--version") {
    if (args.size() > 1) throw UsageError(Say("unexpected argument %1", {args[1]}));
    out << kProgram << ' ' << ORVENNA_VERSION << '\n';
    return 0;
  }
  if (command == "resave") return Resave(args, out);
  if (command == "check") return Check(args, out);
  if (command == "list") return List(args, programDir, out);
  if (command == "export") return Export(args, programDir, out, err);
  if (command == "import") return Import(args, programDir, out, err);
  if (command == "reindex") return Reindex(args, programDir);
  if (command == "show") return Show(args, out);
  if (command == "diff") return Diff(args, out);
  if (command == "merge") return Merge(args, err);
  throw UsageError(Say("unknown command %1", {command}));
}

}  // namespace

void UseTranslations(const std::string& localeDir) {
  bindtextdomain(kTextDomain, localeDir.c_str());
  // Has gettext deliver the texts in UTF-8 whatever character set the locale names; the escaping
  // in AppendPrintable works on UTF-8.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  translating = true;
}

std::string PrintableValue(const std::string& codePageText) {
  // Converted first and escaped second, because AppendPrintable knows C1 and bidirectional
  // characters by their UTF-8 bytes.
  return PrintableText(text::CodePageToUtf8(codePageText));
}

std::string PrintableText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendPrintable(out, utf8, true);
  return out;
}

std::string PrintableMessage(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  // Backslashes stay single, so escapes already present in the message are not doubled.
  AppendPrintable(out, message, false);
  return out;
}

std::string WriteErrorMessage(int err) {
  // An err of 0 means that no reason is known, and the message then leaves it out.
  return std::string(kProgram) + ": " +
         (err != 0 ? Say("write error: %1", {std::strerror(err)}) : Say("write error")) + '\n';
}

int Run(const std::vector<std::string>& args, const std::string& programDir, std::ostream& out,
        std::ostream& err) {
  // A diff or merge run earlier in the same process leaves this at 2, so each run starts it
  // afresh.
  failureStatus = 1;
  // Output that cannot be written whole fails the command, as a failure would.
  auto written = [&](const std::string& text) {
    // Cleared so that an old error is not given as the reason. The flush matters as well: a full
    // disk may show only when the stream's buffer is really written.
    errno = 0;
    out << text;
    out.flush();
    if (!out) err << WriteErrorMessage(errno);
    return static_cast<bool>(out);
  };
  // Nothing reaches stdout unless the whole command succeeds.
  std::ostringstream buffered;
  std::ostringstream warnings;
  try {
    // If this throws, both buffers are dropped, so a command that fails shows its error without
    // partial output or earlier warnings.
    const int status = Dispatch(args, programDir, buffered, warnings);
    const bool ok = written(buffered.str());
    err << warnings.str();
    // Output that could not be written overrides the command's own status; for diff that means 2
    // instead of 0 or 1.
    return ok ? status : failureStatus;
  } catch (const HelpRequest&) {
    // args[0] exists here, since HelpRequest comes from Parse, which runs only after Dispatch has
    // found a command. The clause stands before the one for std::exception, which would otherwise
    // report the request as a failure.
    return written(CommandUsage(args[0])) ? 0 : 1;
  } catch (const UsageError& e) {
    err << kProgram << ": " << PrintableMessage(e.what()) << '\n' << kUsage;
    return 2;
  } catch (const PositionedFailure& e) {
    // The message is translated first, then closed with a full stop and escaped; the position
    // follows on a line of its own.
    err << kProgram << ": " << PrintableMessage(text::WithFullStop(Worded(e.Said()))) << '\n'
        << kProgram << ": at line " << e.Position()->line << ", byte " << e.Position()->offset
        << '\n';
    return failureStatus;
  } catch (const std::exception& e) {
    err << kProgram << ": " << PrintableMessage(text::WithFullStop(Worded(text::MessageOf(e))))
        << '\n';
    return failureStatus;
  }
}

}  // namespace orvenna::cli
