// The commands of orvenna-marks, their output, failures and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>

#include "Cli.h"
#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Prompter.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/text/Extended80.h"
#include "orvenna/text/Files.h"

namespace orvenna::cli {
namespace {

namespace fs = std::filesystem;

// Runs the command-line tool inside the test process through cli::Run, giving it arguments, a
// program directory and two string streams, and checks the exit status, both outputs and the files
// left behind. CliTest builds a fresh directory tree for each test, and its project comes from
// packets put together by hand with Base64, Points and Row. Tests often chain commands on that
// project: one writes the tables and list, show or diff reads them back. Status 0 means done, 1 a
// failure, and 2 wrong usage; diff and merge also use 1 for differences and conflicts.
std::string Base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t come first because char may be signed: a byte such as 0xBE would
    // otherwise widen to a negative number and fill the upper bits with ones.
    uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    // Shifts of 18, 12, 6 and 0 cut the 24 bits into four groups of six.
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left over gives two letters and two equals signs, two bytes give three letters and
  // one: "A", 0x41, becomes "QQ==". Whole points never come here, as their 24 bytes divide by 3.
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Geometry blob of (lon, lat) pairs.
std::string Points(std::initializer_list<std::pair<double, double>> points) {
  std::string blob;
  for (auto [lon, lat] : points) {
    auto a = text::Extended80::FromDouble(lon);
    auto b = text::Extended80::FromDouble(lat);
    // Ten bytes of longitude, ten of latitude and four zero bytes make the 24 of a point. Nothing
    // is range-checked, which lets tests store a NaN or a latitude of -91.
    blob.append(reinterpret_cast<const char*>(a.bytes), 10);
    blob.append(reinterpret_cast<const char*>(b.bytes), 10);
    blob.append(4, '\0');
  }
  return blob;
}

// Resaving has to give this text back byte for byte, so its spacing, such as the two blanks before
// DATAPACKET, is part of the expectation. The second name is in Windows-1251 with a tab as a
// character reference, and that row leaves out both scales, which makes them null.
constexpr char kCategories[] =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"id\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
    "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"256\"/>"
    "<FIELD attrname=\"visible\" fieldtype=\"boolean\"/>"
    "<FIELD attrname=\"AfterScale\" fieldtype=\"i2\"/>"
    "<FIELD attrname=\"BeforeScale\" fieldtype=\"i2\"/>"
    "</FIELDS><PARAMS AUTOINCVALUE=\"3\"/></METADATA><ROWDATA>"
    "<ROW id=\"1\" name=\"Fuel &amp; food\" visible=\"TRUE\" AfterScale=\"3\" BeforeScale=\"19\"/>"
    "<ROW id=\"2\" name=\"\xce\xe7\xb8\xf0\xe0&#009;tab\" visible=\"FALSE\"/>"
    "</ROWDATA></DATAPACKET>";

// Name, description and icon go into the XML as they are, so a caller writes special characters as
// references, as with the line break in "first&#013;&#010;second". The two colours are fixed: 255
// is exported as #FF0000 and 65280 as #00FF00, red being the lowest byte.
std::string Row(int id, const std::string& name, const std::string& descr, const std::string& blob,
                const std::string& pic, int cat) {
  std::string r =
      "<ROW id=\"" + std::to_string(id) + "\" name=\"" + name + "\" descr=\"" + descr + "\"";
  // Without a blob the attribute is left out altogether, which gives a mark with no points.
  if (!blob.empty()) r += " lonlatarr=\"" + Base64(blob) + "\"";
  return r + " color1=\"255\" color2=\"65280\" visible=\"TRUE\" picname=\"" + pic +
         "\" categoryid=\"" + std::to_string(cat) + "\"/>";
}

// The fixture's marks, then extraRows.
std::string MarksPacket(const std::string& extraRows = "") {
  // Category 1 gets a point, a line and a mark without points, and category 2 a ring that ends
  // where it began. The extra rows come last, so offsets of text in the fixed rows stay the same
  // whether or not there are any.
  return "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
         "<FIELDS><FIELD attrname=\"id\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
         "<FIELD attrname=\"name\" fieldtype=\"string\" WIDTH=\"255\"/>"
         "<FIELD attrname=\"descr\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
         "<FIELD attrname=\"scale1\" fieldtype=\"i4\"/><FIELD attrname=\"scale2\" "
         "fieldtype=\"i4\"/>"
         "<FIELD attrname=\"lonlatarr\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
         "<FIELD attrname=\"lonL\" fieldtype=\"r8\"/><FIELD attrname=\"latT\" fieldtype=\"r8\"/>"
         "<FIELD attrname=\"LonR\" fieldtype=\"r8\"/><FIELD attrname=\"LatB\" fieldtype=\"r8\"/>"
         "<FIELD attrname=\"color1\" fieldtype=\"i4\"/><FIELD attrname=\"color2\" "
         "fieldtype=\"i4\"/>"
         "<FIELD attrname=\"visible\" fieldtype=\"boolean\"/>"
         "<FIELD attrname=\"picname\" fieldtype=\"string\" WIDTH=\"20\"/>"
         "<FIELD attrname=\"categoryid\" fieldtype=\"i4\"/></FIELDS>"
         "<PARAMS AUTOINCVALUE=\"41\"/></METADATA><ROWDATA>" +
         Row(5, "Pier", "first&#013;&#010;second", Points({{30.5, 59.9375}}), "pier.png", 1) +
         Row(17, "\xcc\xee\xf1\xf2", "a\\b", Points({{30.1, 59.8}, {30.2, 59.9}}), "Bridge.PNG",
             1) +
         Row(40, "Empty", "", "", "", 1) +
         Row(41, "Lake ring", "", Points({{29.0, 60.0}, {29.5, 60.1}, {29.0, 60.0}}), "", 2) +
         extraRows + "</ROWDATA></DATAPACKET>";
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // directories.
    dir_ = fs::temp_directory_path() /
           ("orvenna-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id and test may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "project");
    fs::create_directories(dir_ / "program" / "MarksIcons");
    text::WriteFileAtomically(Path("project/Categorymarks.sml"), kCategories);
    text::WriteFileAtomically(Path("project/marks.sml"), MarksPacket());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string ProgramDir() const { return (dir_ / "program").string() + "/"; }

  // Run writes to the streams it is handed, so both outputs can be compared whole. Input is not
  // handed over: a test that feeds standard input has to swap the buffer of std::cin.
  Result RunCli(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = cli::Run(args, ProgramDir(), out, err);
    return {status, out.str(), err.str()};
  }

  fs::path dir_;
};

// Each command line breaks one rule: a missing operand or option, an unknown word, a number that
// does not parse, or an empty item in a row list. Standard output stays empty, so a pipe never
// receives the usage text.
TEST_F(CliTest, UsageErrorsExitWithTwoAndPrintUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"resave", "only-one"},
      {"resave", "a", "b", "--merge", "--bogus"},
      {"check", "f", "--table", "users"},
      {"list", "d", "--category", "12x"},
      {"list", "d", "--category"},
      {"export", "d", "--format", "kml", "out.kml"},
      {"export", "d", "--category", "1", "--format", "kmx", "out"},
      {"export", "d", "--category", "1", "--format", "kml", "--rows", "1,,2", "out"},
      {"reindex"},
  };
  for (const auto& args : cases) {
    Result r = RunCli(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix; the same form is used throughout.
    EXPECT_EQ(r.err.rfind("orvenna-marks: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: orvenna-marks resave"), std::string::npos);
  }
}

// Help that was asked for is a result, with status 0 and standard output; the same text after an
// error goes to standard error.
TEST_F(CliTest, HelpAndVersionGoToStdout) {
  Result help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("orvenna-marks export DIR --category ID"), std::string::npos);
  Result version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("orvenna-marks ", 0), 0u);
  EXPECT_EQ(version.err, "");
}

TEST_F(CliTest, OptionsTakeTheUsualForms) {
  const Result plain = RunCli({"list", Path("project"), "--category", "1"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The option may come before or after the directory, take its value after an equals sign or as
  // the next argument, and be followed by a double dash.
  const std::vector<std::vector<std::string>> sameAsPlain = {
      {"list", "--category=1", Path("project")},
      {"list", "--category", "1", "--", Path("project")},
      {"list", "--category=1", "--", Path("project")},
  };
  for (const auto& args : sameAsPlain) {
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_EQ(r.out, plain.out) << ::testing::PrintToString(args);
  }

  // After -- a name that starts with a dash is a name.
  fs::copy_file(Path("project/marks.sml"), Path("--merge"));
  // Path() would give an absolute name, which does not start with a dash, so the test moves into
  // its directory and uses the bare name.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const Result dashed = RunCli({"check", "--table=marks", "--", "--merge"});
  // Put back before the checks, since TearDown removes dir_ and later tests should not start
  // inside it.
  fs::current_path(before);
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "4 records, 15 columns, 0 pending changes\n");

  // An empty value, as in "--category=", counts as given but malformed, unlike an option with
  // nothing after it. Behind the double dash "--category=1" is a plain operand, one more than list
  // takes.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"resave", "a", "b", "--merge=yes"}, "option --merge takes no value"},
      {{"list", "d", "--category="}, "malformed category id ''"},
      {{"list", "d", "--category"}, "option --category needs a value"},
      {{"list", "d", "--category=1", "--category=2"}, "option --category given twice"},
      {{"list", "d", "--bogus=1"}, "unknown option --bogus"},
      {{"list", "d", "-x"}, "unknown option -x"},
      {{"list", "--", "d", "--category=1"}, "unexpected argument --category=1"},
  };
  for (const auto& [args, message] : errors) {
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    // The usage text follows on further lines, so just the first line is compared.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "orvenna-marks: " + message);
  }
}

// A command's own help shows that command's usage and leaves out the lines of the others, for
// which the --version line stands here.
TEST_F(CliTest, CommandHelpShowsThatCommandsUsage) {
  for (const std::string command : {"resave", "check", "list", "export", "import", "reindex"}) {
    const Result r = RunCli({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: orvenna-marks " + command + " ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("orvenna-marks --version"), std::string::npos) << r.out;
  }
  // A request for help wins over the other arguments: the directory named here does not exist, yet
  // no error comes.
  EXPECT_EQ(RunCli({"list", "somewhere", "-h"}).out, RunCli({"list", "--help"}).out);
  EXPECT_EQ(RunCli({"--help", "export"}).out, RunCli({"export", "--help"}).out);
  // Help on an unknown command is itself a usage error.
  EXPECT_EQ(RunCli({"--help", "frobnicate"}).status, 2);
}

// These commands are well formed and fail on their data, so the status is 1 and no usage text
// follows.
TEST_F(CliTest, FailuresPrintOneLineWithAFullStopAndNothingOnStdout) {
  // Binding goes through the declared mark fields in order. A categories file also has id and
  // name, so descr is the first one missing and the one named in the message.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"check", Path("project/Categorymarks.sml"), "--table", "marks"},
       "orvenna-marks: CDMarks: Field 'descr' not found.\n"},
      {{"check", Path("project/none.sml")},
       "orvenna-marks: Cannot open file \"" + Path("project/none.sml") +
           "\". No such file or directory.\n"},
      {{"list", Path("project"), "--category", "99"}, "orvenna-marks: No category with id 99.\n"},
      {{"list", Path("nowhere")},
       "orvenna-marks: Cannot open file \"" + Path("nowhere/Categorymarks.sml") +
           "\". No such file or directory.\n"},
  };
  for (const auto& c : cases) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Bytes count from 0 and lines from 1. The first line takes 14 bytes with its line end and the
// second 12, so the third starts at 26, and the x after two blanks is at 28.
TEST_F(CliTest, VerboseCheckTellsWhereAReadStoppedOnASecondLine) {
  // The text stops at the stray "x" on line 3, byte 28.
  text::WriteFileAtomically(Path("bad.sml"), "<DATAPACKET>\r\n<METADATA>\r\n  x</METADATA>");
  fs::create_directories(dir_ / "broken");
  text::WriteFileAtomically(Path("broken/Categorymarks.sml"), "\n<DATAPACKET/>");
  text::WriteFileAtomically(Path("broken/marks.sml"), MarksPacket());
  // The second line appears when --verbose is given and the reading stopped at a place in the
  // text. A missing field or file has no such place, so there the option adds nothing.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"check", Path("bad.sml"), "--verbose"},
       "orvenna-marks: Mismatch in datapacket.\norvenna-marks: at line 3, byte 28\n"},
      {{"check", "--verbose", Path("bad.sml"), "--table", "categories"},
       "orvenna-marks: Mismatch in datapacket.\norvenna-marks: at line 3, byte 28\n"},
      {{"check", Path("bad.sml")}, "orvenna-marks: Mismatch in datapacket.\n"},
      {{"check", Path("project/Categorymarks.sml"), "--table", "marks", "--verbose"},
       "orvenna-marks: CDMarks: Field 'descr' not found.\n"},
      {{"check", Path("project/none.sml"), "--verbose"},
       "orvenna-marks: Cannot open file \"" + Path("project/none.sml") +
           "\". No such file or directory.\n"},
      {{"list", Path("broken")}, "orvenna-marks: Datapacket contains no meta data.\n"},
  };
  for (const auto& c : cases) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliTest, CheckCountsRecordsColumnsAndPendingChanges) {
  Result r = RunCli({"check", Path("project/marks.sml"), "--table", "marks"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4 records, 15 columns, 0 pending changes\n");

  // A packet carrying a change log: one edited record (two versions) and one insert.
  std::string pending = kCategories;
  // The 26 is the length of the PARAMS element searched for. The log is made of triples of row,
  // earlier row and state: 3 1 8 says that row 3 replaces row 1 as an edit, and 4 0 4 that row 4
  // is an insert with nothing before it.
  pending.replace(pending.find("<PARAMS AUTOINCVALUE=\"3\"/>"), 26,
                  "<PARAMS CHANGE_LOG=\"3 1 8 4 0 4\" AUTOINCVALUE=\"4\"/>");
  // Replaces the four characters of "<ROW" so that the first row is marked as the superseded
  // version of the edited record.
  pending.replace(pending.find("<ROW id=\"1\""), 4, "<ROW RowState=\"1\"");
  // A replacement of length 0 is an insertion, here just before the closing tag.
  pending.replace(pending.find("</ROWDATA>"), 0,
                  "<ROW RowState=\"8\" id=\"1\" name=\"Fuel\"/><ROW RowState=\"4\" id=\"3\"/>");
  text::WriteFileAtomically(Path("pending.sml"), pending);
  r = RunCli({"check", Path("pending.sml")});
  EXPECT_EQ(r.status, 0) << r.err;
  // Four rows are stored, but row 1 has given way to row 3, which leaves three records.
  EXPECT_EQ(r.out, "3 records, 5 columns, 2 pending changes\n");
}

// Without --merge the change log goes through unchanged; with it the changes become ordinary rows,
// and neither the log nor a row state remains.
TEST_F(CliTest, ResaveWritesTheTablesOwnTextAndMergesOnRequest) {
  Result r = RunCli({"resave", Path("project/Categorymarks.sml"), Path("copy.sml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text::ReadWholeFile(Path("copy.sml")), kCategories);

  std::string pending = kCategories;
  // One triple: row 3 is an insert.
  pending.replace(pending.find("<PARAMS AUTOINCVALUE=\"3\"/>"), 26,
                  "<PARAMS CHANGE_LOG=\"3 0 4\" AUTOINCVALUE=\"4\"/>");
  pending.replace(pending.find("</ROWDATA>"), 0, "<ROW RowState=\"4\" id=\"3\" name=\"New\"/>");
  text::WriteFileAtomically(Path("pending.sml"), pending);

  ASSERT_EQ(RunCli({"resave", Path("pending.sml"), Path("kept.sml")}).status, 0);
  EXPECT_EQ(text::ReadWholeFile(Path("kept.sml")), pending);

  ASSERT_EQ(RunCli({"resave", Path("pending.sml"), Path("merged.sml"), "--merge"}).status, 0);
  std::string merged = text::ReadWholeFile(Path("merged.sml"));
  EXPECT_EQ(merged.find("CHANGE_LOG"), std::string::npos);
  EXPECT_EQ(merged.find("RowState"), std::string::npos);
  EXPECT_NE(merged.find("<ROW id=\"3\" name=\"New\"/></ROWDATA>"), std::string::npos);

  // The METADATA element is never closed, so reading fails.
  text::WriteFileAtomically(Path("bad.sml"),
                            "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                            "</FIELDS></DATAPACKET>");
  r = RunCli({"resave", Path("bad.sml"), Path("never.sml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvenna-marks: Mismatch in datapacket.\n");
  // The output is not created when the input cannot be read.
  EXPECT_FALSE(fs::exists(Path("never.sml")));
}

TEST_F(CliTest, ListsCategoriesAndTheMarksOfOne) {
  Result r = RunCli({"list", Path("project")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The columns are id, name, visible, the two scales and the number of marks. Names come out in
  // UTF-8, a tab in a name is written as a backslash and t so that real tabs still separate the
  // columns, and null scales are empty.
  EXPECT_EQ(r.out,
            "1\tFuel & food\tTrue\t3\t19\t3\n"
            "2\t\xd0\x9e\xd0\xb7\xd1\x91\xd1\x80\xd0\xb0\\ttab\tFalse\t\t\t1\n");

  r = RunCli({"list", Path("project"), "--category", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Row number, id, name, icon, number of points and kind. One point is a point, two make a line,
  // and none gives "none".
  EXPECT_EQ(r.out,
            "1\t5\tPier\tpier.png\t1\tpoint\n"
            "2\t17\t\xd0\x9c\xd0\xbe\xd1\x81\xd1\x82\tBridge.PNG\t2\tline\n"
            "3\t40\tEmpty\t\t0\tnone\n");

  r = RunCli({"list", Path("project"), "--category", "2"});
  // The third point equals the first, and that closed ring makes it a polygon.
  EXPECT_EQ(r.out, "1\t41\tLake ring\t\t3\tpolygon\n");
}

// The file the editor writes for the same command, through the same window code.
std::string EditorExport(const std::string& project, const std::string& programDir,
                         const std::string& target, const std::string& format,
                         const std::vector<int>& rows) {
  testsupport::ScriptedPrompter prompter;
  // Answers the request for a file name that the export makes.
  prompter.fileNames.push_back(target);
  catalogue::CatalogueWindow window(prompter, programDir);
  window.OpenProject(project);
  auto& marks = window.CDMarks();
  for (int row : rows) {
    // MoveRows counts from the current record, so each row starts again from the first. Rows are
    // numbered from 1, hence the subtraction.
    marks.MoveFirst();
    marks.MoveRows(row - 1);
    window.MarksSelection().SetCurrentSelected(true);
  }
  // No rows means the whole category, just as the command does without --rows.
  window.Exporter().Export(
      rows.empty() ? catalogue::ExportScope::Category : catalogue::ExportScope::Selection,
      catalogue::FindFormat(format)->id);
  return text::ReadWholeFile(target);
}

TEST_F(CliTest, ExportWritesWhatTheEditorWritesAndWarnsOfSkippedMarks) {
  for (std::string format : {"kml", "wpt", "kmz", "gpx"}) {
    // The rows are given out of order on purpose; the command's file still has to equal the
    // editor's for the same two marks.
    for (std::string rows : {"", "2,1"}) {
      std::vector<std::string> args = {"export", Path("project"), "--category",
                                       "1",      "--format",      format};
      std::vector<int> rowList;
      if (!rows.empty()) {
        args.push_back("--rows");
        args.push_back(rows);
        rowList = {2, 1};
      }
      args.push_back(Path("cli." + format));
      Result r = RunCli(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      // The mark without points is row 3, so it is skipped with a warning in the whole category
      // and is not among rows 2 and 1.
      if (rows.empty()) {
        EXPECT_EQ(r.err,
                  "orvenna-marks: warning: mark \"Empty\" has no points and was not exported.\n");
      } else {
        EXPECT_EQ(r.err, "");
      }
      std::string cli = text::ReadWholeFile(Path("cli." + format));
      if (format == "kmz") continue;  // entry times differ between two archives
      EXPECT_EQ(cli, EditorExport(Path("project"), ProgramDir(), Path("editor." + format), format,
                                  rowList))
          << format << " rows " << rows;
    }
  }
  // Category 1 has three marks. A row that is not there fails the export and no file is made.
  Result r = RunCli({"export", Path("project"), "--category", "1", "--format", "kml", "--rows", "4",
                     Path("none.kml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvenna-marks: No row 4 in category 1.\n");
  EXPECT_FALSE(fs::exists(Path("none.kml")));
}

TEST_F(CliTest, ExportWarnsOfMarksOffTheEarthInTheirOwnWords) {
  // Points stores it as it is, so the bad number reaches the export from the marks file.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Three marks in category 1, each bad in its own way: a longitude past 180, a longitude that is
  // no number, and a second point below latitude -90.
  text::WriteFileAtomically(
      Path("project/marks.sml"),
      MarksPacket(Row(42, "East of east", "", Points({{180.5, 1}}), "", 1) +
                  Row(43, "Not a number", "", Points({{nan, 1}}), "", 1) +
                  Row(44, "Second point far", "", Points({{1, 2}, {1, -91}}), "", 1)));
  const std::string empty =
      "orvenna-marks: warning: mark \"Empty\" has no points and was not exported.\n";
  auto offEarth = [](const std::string& name) {
    return "orvenna-marks: warning: mark \"" + name +
           "\" has coordinates that are not finite or lie outside latitude -90..90, longitude "
           "-180..180 and was not exported.\n";
  };
  const struct {
    const char* format;
    std::string err;
  } cases[] = {
      {"kml",
       empty + offEarth("East of east") + offEarth("Not a number") + offEarth("Second point far")},
      {"gpx",
       empty + offEarth("East of east") + offEarth("Not a number") + offEarth("Second point far")},
      // A waypoint takes a mark's first point alone.
      {"wpt", empty + offEarth("East of east") + offEarth("Not a number")},
  };
  for (const auto& c : cases) {
    Result r = RunCli({"export", Path("project"), "--category", "1", "--format", c.format,
                       Path(std::string("out.") + c.format)});
    // Skipped marks are warnings: the rest is exported and the status stays 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err) << c.format;
  }
}

TEST_F(CliTest, ReindexRenumbersSavesAndKeepsBackups) {
  const std::string before = text::ReadWholeFile(Path("project/marks.sml"));
  Result r = RunCli({"reindex", Path("project")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup, with a tilde in its extension, holds the file as it was before renumbering.
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.~sml")), before);
  r = RunCli({"list", Path("project"), "--category", "1"});
  // New ids count from 0 in the order of the file: 5, 17 and 40 become 0, 1 and 2. The mark of
  // category 2 gets 3, which makes 4 the next number.
  EXPECT_EQ(r.out,
            "1\t0\tPier\tpier.png\t1\tpoint\n"
            "2\t1\t\xd0\x9c\xd0\xbe\xd1\x81\xd1\x82\tBridge.PNG\t2\tline\n"
            "3\t2\tEmpty\t\t0\tnone\n");
  std::string after = text::ReadWholeFile(Path("project/marks.sml"));
  EXPECT_NE(after.find("AUTOINCVALUE=\"4\""), std::string::npos);
  // The file keeps its names in Windows-1251; UTF-8 is for the output.
  EXPECT_NE(after.find("name=\"\xcc\xee\xf1\xf2\""), std::string::npos);
}

TEST_F(CliTest, OutputsThatAreNotWritableRegularFilesAreRefused) {
  // Opening a pipe for writing blocks until someone reads it, so the refusal has to come before
  // the open or this test would hang.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", Path("null"));
  text::WriteFileAtomically(Path("readonly"), "kept");
  ::chmod(Path("readonly").c_str(), 0444);
  const std::string table = Path("project/Categorymarks.sml");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string reason;
  } cases[] = {
      {{"resave", table, Path("fifo")}, Path("fifo"), "Not a regular file"},
      {{"resave", table, Path("null")}, Path("null"), "Not a regular file"},
      {{"resave", table, Path("readonly")}, Path("readonly"), "Permission denied"},
      {{"export", Path("project"), "--category", "1", "--format", "kml", Path("null")},
       Path("null"),
       "Not a regular file"},
      {{"export", Path("project"), "--category", "1", "--format", "kmz", Path("readonly")},
       Path("readonly"),
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.output);
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("orvenna-marks: Cannot create file \"" + c.output + "\". " + c.reason + ".\n"),
        std::string::npos)
        << r.err;
  }
  // symlink_status does not follow links, so these checks show that the pipe and the link
  // themselves are still there and have not been replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Path("fifo"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("null"))));
  EXPECT_EQ(text::ReadWholeFile(Path("readonly")), "kept");

  // Renumbering leaves a read-only marks file and its backup as they were.
  const std::string marks = text::ReadWholeFile(Path("project/marks.sml"));
  ::chmod(Path("project/marks.sml").c_str(), 0444);
  // The write is refused, so the command fails and the old ids stay in the file.
  Result r = RunCli({"reindex", Path("project")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.sml")), marks);

  // A link to a regular file is written through.
  fs::create_symlink("project/Categorymarks.sml", Path("link.sml"));
  ::chmod(Path("project/marks.sml").c_str(), 0644);
  // The link points at the categories file, which therefore ends up holding the marks table;
  // plain.sml is the same output written directly, for comparison.
  ASSERT_EQ(RunCli({"resave", Path("project/marks.sml"), Path("link.sml")}).status, 0);
  ASSERT_EQ(RunCli({"resave", Path("project/marks.sml"), Path("plain.sml")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link.sml"))));
  EXPECT_EQ(text::ReadWholeFile(Path("project/Categorymarks.sml")),
            text::ReadWholeFile(Path("plain.sml")));
}

TEST_F(CliTest, PrintableValueEscapesControlCharacters) {
  // The backslash is doubled, so that an escape can be told from a backslash that was in the
  // value.
  EXPECT_EQ(PrintableValue("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re");
  // The value is in Windows-1251, where 0xC0 is a Cyrillic capital A, and comes out as its two
  // UTF-8 bytes.
  EXPECT_EQ(PrintableValue("\xc0"), "\xd0\x90");
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(PrintableValue(std::string("\x1b[2J\x7f\0\x01", 7)), "\\x1b[2J\\x7f\\x00\\x01");
  // In a message a backslash stays single, which keeps paths readable; control characters are
  // escaped all the same.
  EXPECT_EQ(PrintableMessage("C:\\a\tb\x1b]0;t\x07"), "C:\\a\\tb\\x1b]0;t\\x07");
}

TEST_F(CliTest, MessagesNeverPassControlCharactersToTheTerminal) {
  // An icon whose name sets the terminal's title, and that does not decode.
  const std::string icon = "\x1b]0;owned\x07\r.png";
  fs::create_directories(dir_ / "project" / "MarksIcons");
  text::WriteFileAtomically(Path("project/MarksIcons/" + icon), "not a png");
  Result r = RunCli({"list", Path("project")});
  // The icon does not decode, so the command fails and the message has to quote the file's name.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\\x1b]0;owned\\x07\\r.png"), std::string::npos) << r.err;
  EXPECT_NE(RunCli({"\x1b[2Jwipe"}).err.find("unknown command \\x1b[2Jwipe\n"), std::string::npos);
  for (const std::string& err : {r.err, RunCli({"\x1b[2Jwipe"}).err}) {
    // Apart from line ends, no byte below 0x20 may remain. The cast keeps bytes of UTF-8 letters
    // from counting as negative.
    for (char c : err) {
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << PrintableMessage(err);
    }
  }
}

TEST_F(CliTest, C1ControlsAndBidirectionalOverridesAreEscaped) {
  // U+0085 and U+009B are escaped, while U+00A0, just past that range, goes through. The literals
  // are split because b and c are hex digits and would be read as part of the escape before them.
  EXPECT_EQ(PrintableMessage("a\xc2\x85"
                             "b\xc2\x9b"
                             "c\xc2\xa0"),
            "a\\x85b\\x9bc\xc2\xa0");
  // The override U+202E and the isolates U+2066 and U+2069 are written out as escapes; the dash
  // U+2014 from the same block is left alone.
  EXPECT_EQ(PrintableMessage("\xe2\x80\xae"
                             "x\xe2\x81\xa6"
                             "y\xe2\x81\xa9\xe2\x80\x94"),
            "\\u202ex\\u2066y\\u2069\xe2\x80\x94");
  // U+202A is where the escaped range begins, and its neighbour U+2029 passes through.
  // PrintableText doubles the backslash, unlike PrintableMessage.
  EXPECT_EQ(PrintableText("\xe2\x80\xaa\xe2\x80\xa9\\"), "\\u202a\xe2\x80\xa9\\\\");
  // The waypoint at latitude 95 is refused, so its name, with an override and a control character
  // in it, is quoted in a warning. The second one is valid and keeps the status at 0.
  text::WriteFileAtomically(Path("evil.gpx"),
                            "<gpx version=\"1.1\"><wpt lat=\"95\" lon=\"0\">"
                            "<name>txt\xe2\x80\xae"
                            "exe.\xc2\x9b"
                            "2J</name></wpt>"
                            "<wpt lat=\"1\" lon=\"2\"><name>Fine</name></wpt></gpx>");
  Result r = RunCli({"import", Path("project"), "--category", "1", Path("evil.gpx")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "orvenna-marks: warning: mark \"txt\\u202eexe.\\x9b2J\" has coordinates outside "
            "latitude -90..90 or longitude -180..180 and was not imported.\n");
}

class CatalogueFilesTest : public CliTest {
 protected:
  void SetUp() override {
    // The base class makes the project directory, so it has to run before the copy. The two
    // directories start out identical.
    CliTest::SetUp();
    fs::copy(dir_ / "project", dir_ / "other", fs::copy_options::recursive);
  }
};

TEST_F(CatalogueFilesTest, ShowPrintsEveryFieldOfEveryRecordOnALine) {
  Result r = RunCli({"show", Path("project/Categorymarks.sml")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Null fields have no line, which is why category 2 shows no scales. The id is in the label and
  // gets no line of its own.
  EXPECT_EQ(r.out,
            "category 1 name: Fuel & food\ncategory 1 visible: True\n"
            "category 1 AfterScale: 3\ncategory 1 BeforeScale: 19\n"
            "category 2 name: \xd0\x9e\xd0\xb7\xd1\x91\xd1\x80\xd0\xb0\\ttab\n"
            "category 2 visible: False\n");
  r = RunCli({"show", Path("project")});
  EXPECT_EQ(r.out.find("category 1 name: Fuel & food\n"), 0u);
  EXPECT_NE(r.out.find("\nmark 17 descr: a\\\\b\n"), std::string::npos) << r.out;
  // The geometry is printed in Base64; 24 bytes give exactly 32 letters without padding.
  EXPECT_NE(r.out.find("\nmark 5 lonlatarr: AAAAAAAAAPQDQAAAAAAAAMDvBEAAAAAA\n"),
            std::string::npos);
}

// Status 0 means no differences, 1 differences, and 2 that the two could not be compared.
TEST_F(CatalogueFilesTest, DiffListsWhatChangedAndExitsAsDiffDoes) {
  Result r = RunCli({"diff", Path("project"), Path("other")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The offset is looked up in the packet without the extra row and still fits, as that row comes
  // after it. The 12 is the length of name="Empty".
  text::WriteFileAtomically(
      Path("other/marks.sml"),
      MarksPacket(Row(42, "New\tone", "", "", "", 2))
          .replace(MarksPacket().find("name=\"Empty\""), 12, "name=\"Full\""));
  const std::string expected =
      "~ mark 40 name: Empty -> Full\n"
      "+ mark 42 \"New\\tone\"\n";
  for (const auto& [a, b] : {std::pair{Path("project"), Path("other")},
                             std::pair{Path("project/marks.sml"), Path("other/marks.sml")}}) {
    r = RunCli({"diff", a, b});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  r = RunCli({"diff", Path("other/marks.sml"), Path("project/marks.sml")});
  // With the arguments swapped the old and new values change places, and the added mark becomes a
  // removed one.
  EXPECT_EQ(r.out, "~ mark 40 name: Full -> Empty\n- mark 42 \"New\\tone\"\n");
  // A directory cannot be compared with a single file.
  EXPECT_EQ(RunCli({"diff", Path("project"), Path("other/marks.sml")}).status, 2);
  r = RunCli({"diff", Path("project/marks.sml"), Path("other/Categorymarks.sml")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "orvenna-marks: the files hold different tables.\n");
  EXPECT_EQ(RunCli({"diff", Path("project"), Path("missing")}).status, 2);
}

TEST_F(CatalogueFilesTest, MergeWritesIntoOursAndListsConflicts) {
  fs::copy(dir_ / "project", dir_ / "base", fs::copy_options::recursive);
  const std::string base = text::ReadWholeFile(Path("base/marks.sml"));
  // Starts from the base text on every call, so the result differs from the base in that one name.
  // The 7 covers name=, with its opening quote, and the closing quote.
  auto renamed = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    return text.replace(text.find("name=\"" + from + "\""), from.size() + 7, "name=\"" + to + "\"");
  };
  text::WriteFileAtomically(Path("project/marks.sml"), renamed("Pier", "Quay"));
  text::WriteFileAtomically(Path("other/marks.sml"), renamed("Empty", "Full"));
  Result r = RunCli({"merge", Path("base"), Path("project"), Path("other")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The two sides renamed different marks, so both changes are now in the project, which is the
  // side that gets written.
  EXPECT_EQ(RunCli({"diff", Path("base"), Path("project")}).out,
            "~ mark 5 name: Pier -> Quay\n~ mark 40 name: Empty -> Full\n");

  // Now theirs renames the mark that ours had already renamed. Its other name is back to that of
  // the base, which is no change on their side, so ours keeps "Full".
  text::WriteFileAtomically(Path("other/marks.sml"), renamed("Pier", "Jetty"));
  const std::string ours = text::ReadWholeFile(Path("project/marks.sml"));
  r = RunCli({"merge", Path("base/marks.sml"), Path("project/marks.sml"), Path("other/marks.sml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "orvenna-marks: conflict: mark 5 name: base \"Pier\", ours \"Quay\", theirs \"Jetty\"; "
            "ours is kept\n");
  // A conflict leaves our value, and with nothing else to take over the file's bytes do not
  // change.
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.sml")), ours);

  // New categories on both sides: merged alone, the categories file cannot move marks.
  const std::string cats = text::ReadWholeFile(Path("base/Categorymarks.sml"));
  // Puts a category with id 3 at the end of the base table; used for both sides, it makes them
  // claim the same id.
  auto added = [&](const std::string& name) {
    std::string text = cats;
    return text.replace(text.find("</ROWDATA>"), 0,
                        "<ROW id=\"3\" name=\"" + name + "\" visible=\"TRUE\"/>");
  };
  text::WriteFileAtomically(Path("project/Categorymarks.sml"), added("Roads"));
  text::WriteFileAtomically(Path("other/Categorymarks.sml"), added("Lakes"));
  r = RunCli({"merge", Path("base/Categorymarks.sml"), Path("project/Categorymarks.sml"),
              Path("other/Categorymarks.sml")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "orvenna-marks: conflict: category 3 of theirs is now category 4; marks of theirs in "
            "it still name 3\n");
  // Ours keeps id 3 and theirs moves to the next free one, so neither category is lost.
  EXPECT_EQ(RunCli({"diff", Path("base/Categorymarks.sml"), Path("project/Categorymarks.sml")}).out,
            "+ category 3 \"Roads\"\n+ category 4 \"Lakes\"\n");

  EXPECT_EQ(RunCli({"merge", Path("base"), Path("project"), Path("other/marks.sml")}).status, 2);
  EXPECT_EQ(RunCli({"merge", Path("base"), Path("project")}).status, 2);
}

TEST_F(CliTest, ImportAppendsTheFilesMarksToTheCategoryAndSaves) {
  const std::string before = text::ReadWholeFile(Path("project/marks.sml"));
  // The capital extension still tells the format, as no --format is given.
  text::WriteFileAtomically(
      Path("in.GPX"),
      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<wpt lat=\"59.5\" lon=\"30.25\"><name>Buoy</name><sym>buoy.png</sym></wpt>"
      "<wpt lat=\"95\" lon=\"0\"><name>Too\tfar</name></wpt>"
      "<trk><name>Path</name><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/>"
      "</trkseg></trk></gpx>");
  Result r = RunCli({"import", Path("project"), Path("in.GPX"), "--category=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The waypoint is one mark and the track with its two points another; the waypoint at latitude
  // 95 is left out.
  EXPECT_EQ(r.out, "Imported 2 marks.\n");
  EXPECT_EQ(r.err,
            "orvenna-marks: warning: mark \"Too\\tfar\" has coordinates outside latitude "
            "-90..90 or longitude -180..180 and was not imported.\n");
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.~sml")), before);
  // Ids come from the table's counter, which stood at 41, and not from the largest id present, so
  // the first imported mark gets 41 although Lake ring has it too.
  r = RunCli({"list", Path("project"), "--category", "2"});
  EXPECT_EQ(r.out,
            "1\t41\tLake ring\t\t3\tpolygon\n"
            "2\t41\tBuoy\tbuoy.png\t1\tpoint\n"
            "3\t42\tPath\t\t2\tline\n");

  // The extension txt does not name a format, so --format has to. In the rows the name is followed
  // by latitude and longitude; the second row has an x for a longitude and is skipped.
  text::WriteFileAtomically(Path("one.txt"),
                            "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nx\r\nx\r\n"
                            "1,WP,10.5,20.5,,0,1,3,0,65535,,0,0\r\n"
                            "2,Bad\x1b,1,x,,0,1,3,0,65535,,0,0\r\n");
  r = RunCli({"import", Path("project"), "--category", "1", "--format", "wpt", Path("one.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 1 mark.\n");
  EXPECT_EQ(r.err,
            "orvenna-marks: warning: mark \"Bad\\x1b\" has coordinates that cannot be read and "
            "was not imported.\n");
  r = RunCli({"list", Path("project"), "--category", "1"});
  // The import before used 41 and 42, so this mark gets 43, as the fourth row of category 1.
  EXPECT_NE(r.out.find("4\t43\tWP\t\t1\tpoint\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, ImportReadsAWaypointFileInTheEncodingNamedAndRefusesAnUnknownDatum) {
  const std::string header = "OziExplorer Waypoint File Version 1.1\r\n";
  // Windows-1252 "€ café": the euro sign is in the catalogue's code page, the é is not.
  text::WriteFileAtomically(Path("west.wpt"),
                            header +
                                "WGS 84\r\nx\r\nx\r\n"
                                "1,\x80 caf\xE9,10.5,20.5,,0,1,3,0,65535,,0,0\r\n");
  // Characters are converted one by one: the euro sign survives, the accented letter becomes a
  // question mark, and the mark is imported with a warning.
  Result r = RunCli(
      {"import", Path("project"), "--category", "1", "--encoding", "CP1252", Path("west.wpt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "orvenna-marks: warning: mark \"\xE2\x82\xAC caf?\": characters the code "
            "page lacks became \"?\".\n");
  r = RunCli({"list", Path("project"), "--category", "1"});
  EXPECT_NE(r.out.find("\t\xE2\x82\xAC caf?\t\t1\tpoint\n"), std::string::npos) << r.out;

  const std::string marks = text::ReadWholeFile(Path("project/marks.sml"));
  // A datum that cannot be converted refuses the whole file, even though its coordinates are
  // readable, and leaves the marks table as it was.
  text::WriteFileAtomically(Path("moon.wpt"), header +
                                                  "Moon 1969\r\nx\r\nx\r\n"
                                                  "1,A,10.5,20.5,,0,1,3,0,65535,,0,0\r\n");
  r = RunCli({"import", Path("project"), "--category", "1", Path("moon.wpt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvenna-marks: Cannot import \"" + Path("moon.wpt") +
                       "\": its datum \"Moon 1969\" is not one that can be converted.\n");
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.sml")), marks);
}

TEST_F(CliTest, DashIsStandardInputForImportAndStandardOutputForExport) {
  // Both names lead to the output stream handed to Run, which is what makes r.out hold the file
  // here.
  for (const std::string target : {"-", "/dev/stdout"}) {
    Result r = RunCli({"export", Path("project"), "--category", "1", "--format", "gpx", target});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(
        RunCli({"export", Path("project"), "--category", "1", "--format", "gpx", Path("file.gpx")})
            .status,
        0);
    EXPECT_EQ(r.out, text::ReadWholeFile(Path("file.gpx"))) << target;
  }
  Result kmz = RunCli({"export", Path("project"), "--category", "1", "--format", "kmz", "-"});
  ASSERT_EQ(kmz.status, 0) << kmz.err;
  // The archive came through a string stream, so it is written to disk for the zip reader. The KML
  // is its last entry.
  text::WriteFileAtomically(Path("out.kmz"), kmz.out);
  EXPECT_EQ(exchange::testing::ZipEntryNames(Path("out.kmz")).back(), "tavi.kml");

  const std::string gpx =
      "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
      "<wpt lat=\"59.5\" lon=\"30.25\"><name>Piped</name></wpt></gpx>";
  std::istringstream in(gpx);
  // The import reads std::cin, so its buffer is swapped for the test's text.
  std::streambuf* const saved = std::cin.rdbuf(in.rdbuf());
  Result r = RunCli({"import", Path("project"), "--category", "2", "--format", "gpx", "-"});
  // Restored before any check can leave the test, because the buffer belongs to a local object.
  std::cin.rdbuf(saved);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 1 mark.\n");
  EXPECT_NE(RunCli({"list", Path("project"), "--category", "2"}).out.find("\tPiped\t"),
            std::string::npos);
  // Standard input has no extension to tell the format by.
  EXPECT_EQ(RunCli({"import", Path("project"), "--category", "2", "-"}).status, 2);
}

// Marks listed without their row numbers and ids, which an import gives anew.
std::vector<std::string> ListedMarks(const std::string& listing) {
  std::vector<std::string> marks;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // The inner search finds the first tab and the outer one the second, so "1", tab, "5", tab,
    // "Pier" becomes "Pier" with what follows it.
    marks.push_back(line.substr(line.find('\t', line.find('\t') + 1) + 1));
  }
  // Sorted so that the order in which a format gives the marks back does not matter.
  std::sort(marks.begin(), marks.end());
  return marks;
}

TEST_F(CliTest, GisFormatsExportAndImportTheSameMarksAndNameTheirLayersAfterTheCategory) {
  const std::vector<std::string> want = {"Pier\tpier.png\t1\tpoint",
                                         "\xd0\x9c\xd0\xbe\xd1\x81\xd1\x82\tBridge.PNG\t2\tline"};
  for (const char* format : {"geojson", "gpkg", "csv", "shp"}) {
    SCOPED_TRACE(format);
    // The marks file is written anew for each format, so category 2 starts with Lake ring alone
    // and not with the marks of the format before.
    text::WriteFileAtomically(Path("project/marks.sml"), MarksPacket());
    const std::string file = Path(std::string("out.") + format);
    Result r = RunCli({"export", Path("project"), "--category", "1", "--format", format, file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "orvenna-marks: warning: mark \"Empty\" has no points and was not exported.\n");
    r = RunCli({"import", Path("project"), "--category", "2", "--format", format, file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Imported 2 marks.\n");
    EXPECT_EQ(r.err, "");
    r = RunCli({"list", Path("project"), "--category", "2"});
    std::vector<std::string> expected = want;
    // This mark was in category 2 already and has to be there still.
    expected.push_back("Lake ring\t\t3\tpolygon");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedMarks(r.out), expected);
  }

  // The marks' flag and colours went across: the catalogue reads them for the GIS formats.
  const std::string json = text::ReadWholeFile(Path("out.geojson"));
  EXPECT_NE(json.find("\"visible\": true, \"color1\": \"#FF0000\", \"color2\": \"#00FF00\""),
            std::string::npos)
      << json;

  // A GeoPackage's layers are the category's, one per kind, and --layer takes one of them.
  Result r = RunCli({"import", Path("project"), "--category", "2", "--format", "gpkg", "--layer",
                     "Fuel & food lines", Path("out.gpkg")});
  // The category has a single line, so its layer of lines brings in one mark and leaves the point
  // behind.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 1 mark.\n");
  r = RunCli({"import", Path("project"), "--category", "2", "--layer=roads", Path("out.gpkg")});
  // A layer that is not in the file is a failure of the data, status 1; asking for a layer of a
  // format without any, below, is wrong usage, status 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "orvenna-marks: Cannot import \"" + Path("out.gpkg") +
                       "\": the file has no layer \"roads\".\n");
  // A zip archive is a shapefile's.
  fs::copy_file(Path("out.shp"), Path("out.zip"));
  r = RunCli({"import", Path("project"), "--category", "2", Path("out.zip")});
  EXPECT_EQ(r.out, "Imported 2 marks.\n") << r.err;

  text::WriteFileAtomically(Path("in.kml"), "<kml/>");
  r = RunCli({"import", Path("project"), "--category", "2", "--layer", "x", Path("in.kml")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("orvenna-marks: --layer takes a file of layers, not a kml file\n", 0), 0u)
      << r.err;
  r = RunCli({"export", Path("project"), "--category", "1", "--format", "shapefile", "o"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("orvenna-marks: --format takes kml, wpt, kmz, gpx, geojson, gpkg, csv or "
                        "shp, not 'shapefile'\n",
                        0),
            0u)
      << r.err;
}

TEST_F(CliTest, ImportedGpxExportsAgainAsTheSameBytes) {
  Result r =
      RunCli({"export", Path("project"), "--category", "1", "--format", "gpx", Path("first.gpx")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "orvenna-marks: warning: mark \"Empty\" has no points and was not exported.\n");
  r = RunCli({"import", Path("project"), "--category", "2", Path("first.gpx")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 2 marks.\n");
  // Lake ring is row 1 of category 2, so the imported marks are rows 2 and 3.
  r = RunCli({"export", Path("project"), "--category", "2", "--format", "gpx", "--rows", "2,3",
              Path("second.gpx")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Equal bytes mean that everything the format carries for these marks, their order included,
  // survives an import.
  EXPECT_EQ(text::ReadWholeFile(Path("second.gpx")), text::ReadWholeFile(Path("first.gpx")));
}

TEST_F(CliTest, ImportUsageAndFailuresChangeNothing) {
  text::WriteFileAtomically(Path("marks.xml"), "<gpx/>");
  text::WriteFileAtomically(Path("bad.kml"), "<gpx/>");
  text::WriteFileAtomically(Path("broken.gpx"), "<gpx><wpt></gpx>");
  text::WriteFileAtomically(Path("empty.gpx"), "<gpx version=\"1.1\"/>");
  text::WriteFileAtomically(Path("bare.kml"),
                            "<kml><Placemark><name>Bare</name></Placemark>"
                            "<Placemark><name>Too</name></Placemark></kml>");
  // The format cannot be told from xml and xml is not a format either; then the category is
  // missing, and last it is not a number. None of these gets as far as reading the file.
  const std::vector<std::vector<std::string>> usage = {
      {"import", Path("project"), "--category", "1", Path("marks.xml")},
      {"import", Path("project"), "--category", "1", "--format", "xml", Path("marks.xml")},
      {"import", Path("project"), Path("bad.kml")},
      {"import", Path("project"), "--category", "x", Path("bad.kml")},
  };
  for (const auto& args : usage) {
    Result r = RunCli(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(RunCli({"import", "--help"}).out,
            "usage: orvenna-marks import DIR --category ID "
            "[--format kml|kmz|wpt|gpx|geojson|gpkg|csv|shp] [--encoding NAME] [--layer NAME] "
            "FILE\n");

  const std::string before = text::ReadWholeFile(Path("project/marks.sml"));
  // The unknown category is reported even though bad.kml could not be imported either, so the
  // category is checked first. When all marks are skipped, the message quotes the first warning
  // and counts the others: two bare placemarks give one quoted and "1 more".
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } failures[] = {
      {{"import", Path("project"), "--category", "1", Path("none.gpx")},
       "orvenna-marks: Cannot open file \"" + Path("none.gpx") +
           "\". No such file or directory.\n"},
      {{"import", Path("project"), "--category", "1", Path("bad.kml")},
       "orvenna-marks: Cannot import \"" + Path("bad.kml") + "\": the root element is not kml.\n"},
      {{"import", Path("project"), "--category", "1", "--format", "wpt", Path("bad.kml")},
       "orvenna-marks: Cannot import \"" + Path("bad.kml") +
           "\": the first line does not start with \"OziExplorer Waypoint File\".\n"},
      {{"import", Path("project"), "--category", "7", Path("bad.kml")},
       "orvenna-marks: No category with id 7.\n"},
      {{"import", Path("project"), "--category", "1", Path("empty.gpx")},
       "orvenna-marks: Cannot import \"" + Path("empty.gpx") + "\": the file holds no marks.\n"},
      {{"import", Path("project"), "--category", "1", Path("bare.kml")},
       "orvenna-marks: Cannot import \"" + Path("bare.kml") +
           "\": the file holds no marks that can be imported: mark \"Bare\" has no points and "
           "was not imported, and 1 more warning.\n"},
  };
  for (const auto& c : failures) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  Result r = RunCli({"import", Path("project"), "--category", "1", Path("broken.gpx")});
  EXPECT_EQ(r.status, 1);
  // Just the beginning is compared, since the XML parser's own words follow the line number.
  EXPECT_EQ(r.err.rfind("orvenna-marks: Cannot import \"" + Path("broken.gpx") +
                            "\": the file is not well-formed XML (line 1: ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(text::ReadWholeFile(Path("project/marks.sml")), before);
  // No backup exists, so none of the failed imports got as far as saving.
  EXPECT_FALSE(fs::exists(Path("project/marks.~sml")));
}

}  // namespace
}  // namespace orvenna::cli
