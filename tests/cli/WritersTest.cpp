// The real program and other processes writing one catalogue at the same time.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "orvenna/catalogue/CatalogueFiles.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/Processes.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::cli {
namespace {

namespace fs = std::filesystem;
using catalogue::testing::ReadFile;

using testsupport::Outcome;
using testsupport::Program;

// A GPX file of `count` waypoints named prefix1, prefix2, ...
std::string Waypoints(const std::string& prefix, int count) {
  std::string gpx =
      "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">";
  for (int i = 1; i <= count; ++i) {
    // The number goes straight after the decimal point, so waypoints 1, 10 and 100 share a
    // position (59.1, 59.10, 59.100). Only the names tell them apart, and the tests compare names.
    gpx += "<wpt lat=\"59." + std::to_string(i) + "\" lon=\"30." + std::to_string(i) + "\"><name>" +
           prefix + std::to_string(i) + "</name></wpt>";
  }
  return gpx + "</gpx>";
}

class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Project());
    catalogue::testing::WriteTable(Project() + "Categorymarks.sml",
                                   catalogue::testing::Categories({{1, "One"}, {2, "Two"}}, 3));
    catalogue::testing::WriteTable(
        Project() + "marks.sml",
        catalogue::testing::Marks({{1, "Pier", 1, catalogue::testing::Points({{30.5, 59.9}})}}, 2));
  }
  // The path ends with a slash so that file names can be appended directly; the lock message is
  // expected to quote it the same way.
  std::string Project() const { return (dir_.path() / "project").string() + "/"; }
  // Puts the file beside the project folder, not in it, so the test that counts the project's
  // files is not disturbed.
  std::string File(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_.path() / name).string();
    text::WriteFileAtomically(path, bytes);
    return path;
  }
  // The names of the live marks in the marks file.
  std::multiset<std::string> MarkNames() const {
    const recordset::StoredTable marks = *datapacket::ReadPacketFile(Project() + "marks.sml");
    const recordset::RecordLayout layout = marks.Layout();
    // A multiset, so that a mark stored twice shows up as a difference.
    std::multiset<std::string> names;
    for (const recordset::StoredRecord& r : marks.records) {
      if (r.Live()) names.emplace(r.values.Bytes(layout, catalogue::kMarkName));
    }
    return names;
  }
  catalogue::TempDir dir_;
};

TEST_F(WritersTest, TwoImportsAtOnceBothKeepTheirMarksOrOneIsRefusedWithNothingLost) {
  constexpr int kRounds = 6;
  constexpr int kMarks = 300;
  // Starts as "Pier" and grows only by the imports that report success, over all rounds. A mark
  // lost in an earlier round would therefore still be noticed later.
  std::multiset<std::string> expected = MarkNames();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // The round number and the dash keep all names apart: round 1 gives "a1-1" to "a1-300", which
    // no other round or import repeats.
    const std::string prefixes[] = {"a" + std::to_string(round) + "-",
                                    "b" + std::to_string(round) + "-"};
    std::vector<Program> imports;
    for (const std::string& prefix : prefixes) {
      const std::string file = File(prefix + ".gpx", Waypoints(prefix, kMarks));
      // Both programs are created before either is waited for, so their runs can overlap.
      imports.emplace_back(ORVENNA_MARKS_PROGRAM, dir_.path(), prefix,
                           std::vector<std::string>{"import", Project(), "--category", "1", file});
    }
    for (size_t i = 0; i < imports.size(); ++i) {
      const Outcome outcome = imports[i].Wait();
      // Either ending is accepted, but it has to match the file: success means all 300 marks are
      // in, refusal means none of them is.
      if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, "Imported " + std::to_string(kMarks) + " marks.\n");
        for (int m = 1; m <= kMarks; ++m) expected.insert(prefixes[i] + std::to_string(m));
      } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("is in use by orvenna-marks"), std::string::npos) << outcome.err;
      }
    }
    // Compared only when both imports have ended. It is an ASSERT because after a mismatch every
    // later round would fail against the same wrong set.
    ASSERT_EQ(MarkNames(), expected);
  }
}

// A process that takes the catalogue's lock and holds it until it is killed.
class Holder {
 public:
  // The constructor returns only once the child has reported through the pipe that it has the
  // lock, or has ended without it. Callers check Held() to tell the two apart.
  explicit Holder(const std::string& project) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // The lock belongs to a scope that the loop below never leaves, so it is given up only when
      // the process ends.
      const catalogue::CatalogueLock lock(project);
      (void)!::write(ready[1], "x", 1);
      // pause returns after a handled signal, hence the loop; the child must never return into the
      // test code it was forked from.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own writing end by now. If the child dies before it writes, the
    // read therefore meets the end of the pipe and returns 0, and held_ stays false, instead of
    // blocking for good.
    char byte = 0;
    held_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~Holder() { Kill(); }
  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }
  void Kill() {
    // Makes a second call harmless, such as the destructor's after an explicit Kill. It also keeps
    // -1 away from kill, which would take it to mean every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_F(WritersTest, AWriterWaitsForTheLockAndProceedsOnceItsHolderIsKilled) {
  const std::string file = File("new.gpx", Waypoints("new", 2));
  const std::vector<std::string> import{"import", Project(), "--category", "2", file};
  // The bytes of both tables are kept so that the refused runs can be shown to have changed
  // nothing at all.
  const std::string marks = ReadFile(Project() + "marks.sml");
  const std::string cats = ReadFile(Project() + "Categorymarks.sml");
  Holder holder(Project());
  ASSERT_TRUE(holder.Held());

  // Held throughout: the import and a merge into the catalogue give up, naming the holder, and
  // write nothing.
  fs::copy(Project(), dir_.path() / "other", fs::copy_options::recursive);
  const std::string other = (dir_.path() / "other").string();
  // The copy serves as both base and theirs, and the locked project is ours, the side the merge
  // writes to.
  Program merge(ORVENNA_MARKS_PROGRAM, dir_.path(), "merge", {"merge", other, Project(), other});
  Program refusing(ORVENNA_MARKS_PROGRAM, dir_.path(), "refused", import);
  // Reading takes no lock: a listing goes on meanwhile.
  const Outcome listed =
      Program(ORVENNA_MARKS_PROGRAM, dir_.path(), "list", {"list", Project(), "--category", "1"})
          .Wait();
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Pier"), std::string::npos);
  const Outcome refused = refusing.Wait();
  const Outcome merged = merge.Wait();
  // The merge ends with 2 here, while a conflict gives 1, as the driver check in ProgramTest.cpp
  // shows; the import's refusal is 1.
  EXPECT_EQ(merged.status, 2);
  EXPECT_EQ(merged.err, refused.err);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  // The holder is a fork of this test program, so the message is expected to carry the test
  // program's name and the child's process id.
  EXPECT_EQ(refused.err, "orvenna-marks: The catalogue \"" + Project() +
                             "\" is in use by orvenna_cli_writers_tests (process " +
                             std::to_string(holder.Pid()) + "): try again when it is done.\n");
  EXPECT_EQ(ReadFile(Project() + "marks.sml"), marks);
  EXPECT_EQ(ReadFile(Project() + "Categorymarks.sml"), cats);
  // Counts the directory's entries: just the two tables, so no temporary or lock file stays behind
  // while the lock is held.
  EXPECT_EQ(std::distance(fs::directory_iterator(Project()), {}), 2);

  // Killed while it waits: the system releases the lock and the waiting import goes on.
  Program waiting(ORVENNA_MARKS_PROGRAM, dir_.path(), "waiting", import);
  // The import may already be waiting or may come to the lock only after this; it must succeed in
  // both cases.
  holder.Kill();
  const Outcome proceeded = waiting.Wait();
  EXPECT_EQ(proceeded.status, 0) << proceeded.err;
  EXPECT_EQ(proceeded.out, "Imported 2 marks.\n");
  EXPECT_EQ(MarkNames(), (std::multiset<std::string>{"Pier", "new1", "new2"}));
}

}  // namespace
}  // namespace orvenna::cli
