// The orvenna-marks program run as its own process: its output going nowhere, its messages in
// the locale's language, and git using it as the merge driver and diff filter of a catalogue
// kept in a repository.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvenna/catalogue/Merge.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

using testing::MarkRow;

// RunProcess fills this in: `status` is the exit status, or 128 plus the signal number when a
// signal ended the process, so an end by signal 9 reads as 137. `out` stays empty when the launch
// sends standard output to a path of its own.
struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Launch {
  std::vector<std::string> args;  // args[0]: the program, looked up on PATH
  std::string cwd = {};
  std::string stdoutPath = {};  // empty: captured
  // In bytes, and it holds for each file the child writes, its standard error included.
  // RLIM_INFINITY leaves the limit as it was inherited.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // Set over the usual environment; none: unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment = {};
};

// Runs a program with HOME in the test's own folder, so that no user's configuration counts.
Outcome RunProcess(const Launch& launch, const std::string& scratch) {
  // The names are fixed, so the next run in the same scratch folder overwrites them. That is why
  // the texts are read into the Outcome before returning.
  const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  const std::string home = "HOME=" + scratch;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The folder changes before any file is opened, so a relative stdoutPath would count from
    // `cwd`. Failures in the child end with _exit, which skips the exit handlers and stream
    // buffers copied from the test process, and with 127, the shell's status for a command that
    // could not be started.
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(127);
    const std::string target = launch.stdoutPath.empty() ? outPath : launch.stdoutPath;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, and an
    // ignored signal stays ignored across exec, it lets the write fail with EFBIG, so the program
    // itself has to report the error.
    if (launch.fileSizeLimit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::setenv("HOME", scratch.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    // This runs after the defaults above, so a launch can replace one of them or, with no value,
    // remove it, as a case does with LC_ALL to let LANG count.
    for (const auto& [name, value] : launch.environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The array only points into launch.args, which the child keeps until exec replaces it. execvp
    // needs the closing null pointer to find the end.
    std::vector<char*> argv;
    for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // Only after the child has ended are its two output files complete, so the wait comes before
  // they are read.
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A given path is not read back: it may be a device such as /dev/full, or a file that the test
  // measures itself.
  if (launch.stdoutPath.empty()) o.out = text::ReadWholeFile(outPath);
  o.err = text::ReadWholeFile(errPath);
  return o;
}

// Counts line ends, so text after the last newline adds nothing: "a\nb" gives 1.
size_t Lines(const std::string& text) { return size_t(std::ranges::count(text, '\n')); }

// The ids leave gaps and end at 40, one below the 41 that WriteCatalogue passes along with them.
// Several tests change one row of these and reuse the others by index.
const std::vector<MarkRow> kMarks{{5, "Pier", 1, "", 255, "pier.png", "first"},
                                  {17, "Lake", 1, "", 255, "", "second"},
                                  {40, "Road", 2, "", 255, "", "third"}};

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder and an untouched catalogue in "project".
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // The scratch folder must exist before the first run: RunProcess opens the output files in it
    // and makes it the child's HOME, and creates no folder itself.
    std::filesystem::create_directories(Dir("scratch"));
    std::filesystem::create_directories(Dir("project"));
    WriteCatalogue(Dir("project"), kMarks);
  }

  // Only composes the path. The caller creates what should be there, which lets a test name a
  // folder that must not exist.
  std::string Dir(const std::string& name) const { return (dir_.path() / name).string(); }

  static void WriteCatalogue(const std::string& folder, const std::vector<MarkRow>& marks) {
    testing::WriteTable(folder + "/" + kCategoriesFile,
                        testing::Categories({{1, "Fuel"}, {2, "Lakes"}}, 3));
    testing::WriteTable(folder + "/" + kMarksFile, testing::Marks(marks, 41));
  }

  Outcome Program(std::vector<std::string> args, const std::string& stdoutPath = "",
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
    // `args` is taken by value so that the program's path can go in front, where RunProcess
    // expects it, without touching the caller's list.
    args.insert(args.begin(), ORVENNA_MARKS_PROGRAM);
    return RunProcess({args, "", stdoutPath, fileSizeLimit}, Dir("scratch"));
  }

  Outcome Git(std::vector<std::string> args) {
    // Runs in "repo", which MakeRepository has to create first; without that folder the child's
    // chdir fails and the status is 127.
    args.insert(args.begin(), "git");
    return RunProcess({args, Dir("repo"), "", RLIM_INFINITY}, Dir("scratch"));
  }

  void GitOk(std::vector<std::string> args) {
    const Outcome o = Git(args);
    // ASSERT_EQ leaves only this function. The failure is recorded, but the caller goes on to its
    // next command.
    ASSERT_EQ(o.status, 0) << args[0] << ": " << o.err;
  }

  // A repository whose catalogue git merges and diffs through orvenna-marks, on branch main
  // with the fixture's catalogue committed.
  void MakeRepository() {
    std::filesystem::create_directories(Dir("repo"));
    // The branch is named outright because git's default name depends on its version and settings,
    // and CommitOnBranch starts from "main".
    GitOk({"init", "-q", "-b", "main"});
    // With HOME in the scratch folder and the system configuration off, git finds no identity
    // elsewhere, and commits need one.
    GitOk({"config", "user.name", "Test"});
    GitOk({"config", "user.email", "test@example.org"});
    GitOk({"config", "merge.orvenna-marks.name", "catalogue tables, record by record"});
    // Git puts the paths of three files in place of %O, %A and %B: the common ancestor, the
    // current branch's version and the other branch's. It takes the merged result from the %A
    // file, and a nonzero exit status as a conflict.
    GitOk({"config", "merge.orvenna-marks.driver",
           std::string(ORVENNA_MARKS_PROGRAM) + " merge %O %A %B"});
    // Git appends the file's path to this command and compares what it prints, so a diff shows
    // records and fields instead of the packed XML text.
    GitOk({"config", "diff.orvenna-marks.textconv", std::string(ORVENNA_MARKS_PROGRAM) + " show"});
    // The attributes connect the two configured tools to the .sml files; without them git would
    // merge and compare the tables as plain text. The file is committed on main, so both branches
    // carry it.
    text::WriteFileAtomically(Dir("repo/.gitattributes"),
                              "*.sml merge=orvenna-marks diff=orvenna-marks\n");
    WriteCatalogue(Dir("repo"), kMarks);
    GitOk({"add", "."});
    GitOk({"commit", "-q", "-m", "catalogue"});
  }

  void CommitOnBranch(const std::string& branch, std::vector<MarkRow> marks) {
    // Each branch starts from main, whichever one is checked out, so main's commit is the common
    // ancestor of "ours" and "theirs". The new branch stays checked out afterwards.
    GitOk({"checkout", "-q", "-b", branch, "main"});
    testing::WriteTable(Dir("repo/") + kMarksFile, testing::Marks(marks, 41));
    // "-a" takes in changes to tracked files only, which is enough because the first commit
    // already added the marks file. Marks equal to main's would leave nothing to commit, and GitOk
    // would fail.
    GitOk({"commit", "-q", "-am", branch});
  }

  std::vector<std::string> Names() const {
    // Reads the working tree, so the names are those of the checked-out branch or of the merge
    // just made, in the order of the table's records.
    const recordset::StoredTable marks = ReadTableFile(Dir("repo/") + kMarksFile);
    std::vector<std::string> names;
    for (const PrintedRecord& r : PrintTable(marks, "CDMarks")) names.push_back(r.values[1].second);
    return names;
  }

  TempDir dir_;
};

TEST_F(ProgramTest, OutputThatCannotBeWrittenFailsWithOneLine) {
  const std::string gpx = Dir("one.gpx");
  text::WriteFileAtomically(gpx,
                            "<gpx version=\"1.1\"><wpt lat=\"60\" lon=\"30\"><name>A</name></wpt>"
                            "</gpx>");
  const std::string table = Dir("project/") + kMarksFile;
  // The second catalogue holds only Pier, so diff has Lake and Road to report and thus something
  // to write.
  std::filesystem::create_directories(Dir("other"));
  WriteCatalogue(Dir("other"), {kMarks[0]});
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"list", Dir("project")}, 1}, {{"list", Dir("project"), "--category", "1"}, 1},
      {{"check", table}, 1},         {{"--help"}, 1},
      {{"list", "--help"}, 1},       {{"import", Dir("project"), "--category", "1", gpx}, 1},
      {{"show", table}, 1},          {{"diff", Dir("project"), Dir("other")}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    // /dev/full opens like a normal file but fails every write with "No space left on device".
    // With buffered output the error may show only at the last flush, so a program that ignored
    // that flush would exit with 0.
    const Outcome o = Program(c.args, "/dev/full");
    EXPECT_EQ(o.status, c.status);
    // The whole of standard error is compared, so a second message or a usage text would fail the
    // case as well.
    EXPECT_EQ(o.err, "orvenna-marks: write error: No space left on device\n");
  }
}

// The LOCPATH under which ru_RU.UTF-8 is found: none needed when the system has it, else a
// folder it is built in (from the locales package's sources, as a fresh machine has them).
std::optional<std::string> RussianLocale(const std::string& folder, const std::string& scratch) {
  // The result has three forms: an empty string when the system has the locale, the folder when it
  // was built there, and no value when neither worked. The caller must tell the empty string from
  // no value.
  if (locale_t system = ::newlocale(LC_ALL_MASK, "ru_RU.UTF-8", nullptr)) {
    ::freelocale(system);
    return std::string();
  }
  std::filesystem::create_directories(folder);
  RunProcess({{"localedef", "-i", "ru_RU", "-f", "UTF-8", folder + "/ru_RU.UTF-8"}}, scratch);
  // Success is judged by the compiled message category being there, not by localedef's exit
  // status, which can be nonzero for mere warnings.
  if (!std::filesystem::exists(folder + "/ru_RU.UTF-8/LC_MESSAGES")) return std::nullopt;
  return folder;
}

TEST_F(ProgramTest, CoreFailuresAndWarningsAreInTheLanguageOfTheLocale) {
  const std::optional<std::string> locales = RussianLocale(Dir("locales"), Dir("scratch"));
  if (!locales) GTEST_SKIP() << "no ru_RU.UTF-8 locale, and localedef cannot build one";
  const std::string kml = Dir("walk.kml");
  // "Walk" has no geometry and "P" has one point, so a single import gives both a warning and one
  // imported mark.
  text::WriteFileAtomically(kml,
                            "<kml><Document><Placemark><name>Walk</name></Placemark><Placemark>"
                            "<name>P</name><Point><coordinates>30,60</coordinates></Point>"
                            "</Placemark></Document></kml>");
  const std::string missing = Dir("none");
  using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Stands in the table for "remove this variable". RunProcess sets LC_ALL to C.UTF-8, and LC_ALL
  // overrides LANG, so the first case gets Russian from LANG only once LC_ALL is gone.
  const std::optional<std::string> unset;
  const struct {
    Environment environment;
    std::string failure;
    std::string warning;
    std::string imported;
  } cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", unset}},
       "orvenna-marks: Не удаётся открыть файл «" + missing +
           "/Categorymarks.sml». Нет такого файла или каталога.\n",
       "orvenna-marks: предупреждение: метка «Walk»: нет точек, не импортирована.\n",
       "Импортирована 1 метка.\n"},
      {{{"LC_ALL", "ru_RU.UTF-8"}},
       "orvenna-marks: Не удаётся открыть файл «" + missing +
           "/Categorymarks.sml». Нет такого файла или каталога.\n",
       "orvenna-marks: предупреждение: метка «Walk»: нет точек, не импортирована.\n",
       "Импортирована 1 метка.\n"},
      // as scripts run it
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}},
       "orvenna-marks: Cannot open file \"" + missing +
           "/Categorymarks.sml\". No such file or directory.\n",
       "orvenna-marks: warning: mark \"Walk\" has no points and was not imported.\n",
       "Imported 1 mark.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.back().first);
    Environment environment = c.environment;
    // The C library looks for locales under LOCPATH when it is set, so it is passed on only when
    // the locale was built for this test.
    if (!locales->empty()) environment.emplace_back("LOCPATH", *locales);
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), ORVENNA_MARKS_PROGRAM);
      return RunProcess({args, "", "", RLIM_INFINITY, environment}, Dir("scratch"));
    };
    const Outcome failed = run({"list", missing});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, c.failure);
    // Every case imports into the same project, so the catalogue gains a "P" each time. The
    // expected text still says one mark, because it counts what this run imported.
    const Outcome warned = run({"import", Dir("project"), "--category", "1", kml});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, c.warning);
    EXPECT_EQ(warned.out, c.imported);
  }
}

TEST_F(ProgramTest, AListingCutShortByTheFileSystemFails) {
  std::vector<MarkRow> many;
  for (int i = 0; i < 400; ++i)
    many.push_back({i, "Mark " + std::to_string(i), 1, "", 255, "", ""});
  WriteCatalogue(Dir("project"), many);
  const std::string listing = Dir("listing.txt");
  // The uncut run comes first and shows that the listing succeeds and is longer than 4096 bytes.
  // Otherwise the second run might never reach its limit.
  const Outcome whole = Program({"list", Dir("project"), "--category", "1"}, listing);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(std::filesystem::file_size(listing), 4096u);
  // The file is emptied when it is opened again, so the limit counts from the start of the new
  // listing and is hit at byte 4096.
  const Outcome cut = Program({"list", Dir("project"), "--category", "1"}, listing, 4096);
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "orvenna-marks: write error: File too large\n");
}

TEST_F(ProgramTest, GitMergesBranchesThatEditDifferentMarks) {
  MakeRepository();
  // This branch renames mark 5 only; the other one renames mark 17 and adds mark 41. No field is
  // changed on both sides, so the record-by-record merge has nothing to refuse.
  CommitOnBranch("ours", {{5, "Quay", 1, "", 255, "pier.png", "first"}, kMarks[1], kMarks[2]});
  CommitOnBranch("theirs", {kMarks[0],
                            {17, "Ladoga", 1, "", 255, "", "second"},
                            kMarks[2],
                            {41, "Well", 2, "", 255, "", ""}});
  // The branch checked out now is the one git hands to the driver as %A, which makes its edits
  // "ours".
  GitOk({"checkout", "-q", "ours"});
  const Outcome merge = Git({"merge", "-q", "--no-edit", "theirs"});
  EXPECT_EQ(merge.status, 0) << merge.out << merge.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quay", "Ladoga", "Road", "Well"}));
  // Empty output means that the merge was committed, with no path unmerged and no stray file left
  // in the working tree.
  EXPECT_EQ(Git({"status", "--porcelain"}).out, "");

  // git diff shows the change by record and field.
  const Outcome diff = Git({"diff", "main", "theirs", "--", kMarksFile});
  EXPECT_EQ(diff.status, 0) << diff.err;
  // The removed and the added line must follow each other directly, each beginning its own line,
  // so the change shows as one field of mark 17.
  EXPECT_NE(diff.out.find("\n-mark 17 name: Lake\n+mark 17 name: Ladoga\n"), std::string::npos)
      << diff.out;
}

TEST_F(ProgramTest, GitReportsTheSameFieldChangedOnBothBranches) {
  MakeRepository();
  CommitOnBranch("ours", {{5, "Quay", 1, "", 255, "pier.png", "first"}, kMarks[1], kMarks[2]});
  CommitOnBranch("theirs", {{5, "Jetty", 1, "", 255, "pier.png", "first"}, kMarks[1], kMarks[2]});
  GitOk({"checkout", "-q", "ours"});
  const Outcome merge = Git({"merge", "-q", "--no-edit", "theirs"});
  // Git ends a merge that stops at a conflict with status 1. The driver's messages pass through to
  // git's standard error, where the next check looks for them.
  EXPECT_EQ(merge.status, 1) << merge.out << merge.err;
  EXPECT_NE(merge.err.find("orvenna-marks: conflict: mark 5 name: base \"Pier\", ours \"Quay\", "
                           "theirs \"Jetty\"; ours is kept\n"),
            std::string::npos)
      << merge.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"Quay", "Lake", "Road"}));
  // "UU" is git's code for a path changed on both sides and still unmerged, so the conflict stays
  // visible although the file already holds a whole table.
  EXPECT_NE(Git({"status", "--porcelain"}).out.find("UU marks.sml"), std::string::npos);

  // The driver itself: exit status 1, OURS holds ours.
  const std::string base = Dir("base.sml"), ours = Dir("ours.sml"), theirs = Dir("theirs.sml");
  testing::WriteTable(base, testing::Marks(kMarks, 41));
  // Ours and theirs both drop marks 17 and 40 and both empty the last two texts of mark 5. Changes
  // made alike on both sides are no conflict, so only the name is reported, on one line.
  testing::WriteTable(ours, testing::Marks({{5, "Quay", 1, "", 255, "", ""}}, 41));
  testing::WriteTable(theirs, testing::Marks({{5, "Jetty", 1, "", 255, "", ""}}, 41));
  const Outcome driver = Program({"merge", base, ours, theirs});
  EXPECT_EQ(driver.status, 1);
  EXPECT_EQ(Lines(driver.err), 1u) << driver.err;
}

}  // namespace
}  // namespace orvenna::catalogue
