// Files written whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::text {
namespace {

namespace fs = std::filesystem;

// Runs the file reading, writing and copying functions against a real folder made anew for each
// test. Failures are provoked in two ways: by real obstacles such as pipes, link loops and
// read-only files, and by the write-fault seam, where a test arms the nth coming operation, or
// permission changes, with an errno value and disarms it with 0. Many tests check the target's
// content and then count the folder's entries, since a forgotten temporary file shows up only in
// the count.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test programs running at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("orvenna-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut off may have left a folder of the same name, which would upset the entry
    // counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The seam's settings belong to the process, not to the fixture, so a test that an assertion
    // ended early would otherwise pass its fault on to the next one.
    testing::FailNthFileOperation(0, 0);
    testing::FailPermissionChanges(0);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string CreateError(const std::string& name, const char* reason) const {
    return "Cannot create file \"" + Path(name) + "\". " + reason;
  }
  // What writing a file gives: the empty text, or the failure's message.
  static std::string TryWrite(const std::string& path, std::string_view bytes) {
    // Only a FileError becomes text; another exception goes on to the framework and fails the
    // test.
    try {
      WriteFileAtomically(path, bytes);
      return {};
    } catch (const FileError& e) {
      return e.what();
    }
  }
  // Names starting with a dot are counted too, as the temporary files' names do; subfolders count
  // as one entry and are not entered.
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(FilesTest, WritesWholeAndReadsBack) {
  WriteFileAtomically(Path("a.txt"), "first");
  WriteFileAtomically(Path("a.txt"), "second");
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "second");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, FailedWriteLeavesTargetAndNoTemporary) {
  WriteFileAtomically(Path("a.txt"), "old");
  const std::string big(300000, 'x');  // several chunks
  // The first four operations fail in turn. Each round expects an exception, so the write must
  // take at least four counted operations, which the size of the text sees to.
  for (int n = 1; n <= 4; ++n) {
    testing::FailNthFileOperation(n, ENOSPC);
    try {
      WriteFileAtomically(Path("a.txt"), big);
      FAIL() << "write " << n << " did not fail";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot create file \"" + Path("a.txt") + "\". No space left on device");
    }
    EXPECT_EQ(ReadWholeFile(Path("a.txt")), "old");
    EXPECT_EQ(EntryCount(), 1u);
  }
}

TEST_F(FilesTest, ASyncedFileStillReplacesTheTargetOnlyOnCommit) {
  WriteFileAtomically(Path("a.txt"), "old");
  // In the first round Sync throws and Commit is not reached; in the second Sync passes and Commit
  // fails.
  for (int n = 1; n <= 2; ++n) {  // the sync, the rename
    StagedFile file(Path("a.txt"));
    file.Write("new");
    // Armed after Write, so that the count starts with the sync and not with the writing of the
    // bytes.
    testing::FailNthFileOperation(n, EIO);
    EXPECT_THROW(
        {
          file.Sync();
          file.Commit();
        },
        FileError);
    testing::FailNthFileOperation(0, 0);
    EXPECT_EQ(ReadWholeFile(Path("a.txt")), "old");
  }
  StagedFile file(Path("a.txt"));
  file.Write("new");
  file.Sync();
  // Syncing puts the bytes on disk but does not publish them: until Commit a reader still gets the
  // old file.
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "old");
  file.Commit();
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "new");
  // The two staged files dropped without a commit in the loop have left nothing either.
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, MissingFileNamesThePath) {
  try {
    ReadWholeFile(Path("none.sml"));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + Path("none.sml") + "\". No such file or directory");
  }
}

TEST_F(FilesTest, MessagesNameTheFullPath) {
  const fs::path here = fs::current_path();
  // The working directory belongs to the whole process, so it is put back below, before TearDown
  // removes this folder.
  fs::current_path(dir_);
  // No folder "sub" exists, yet the ".." is folded away, so the message does not depend on the
  // path being there.
  EXPECT_EQ(CannotOpenMessage("sub/../none.sml", ENOENT).English(),
            "Cannot open file \"" + Path("none.sml") + "\". No such file or directory");
  EXPECT_EQ(CannotCreateMessage("x.kml", EACCES).English(),
            "Cannot create file \"" + Path("x.kml") + "\". Permission denied");
  fs::current_path(here);
}

TEST_F(FilesTest, CopyOverKeepsReadOnlyTargets) {
  WriteFileAtomically(Path("src"), "new");
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "new");
  WriteFileAtomically(Path("src"), "newer");
  ::chmod(Path("dst").c_str(), 0444);
  // Copying reports a refusal by its result and not by an exception, unlike writing.
  EXPECT_FALSE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "new");
  EXPECT_FALSE(CopyFileOver(Path("missing"), Path("other")));
  // A missing source must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(Path("other")));
}

TEST_F(FilesTest, CopyOverTheSameFileTwiceLeavesNothingBehind) {
  WriteFileAtomically(Path("src"), "bytes");
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  // The second copy meets an existing destination, which the first did not.
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "bytes");
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, ReplacementKeepsPermissions) {
  WriteFileAtomically(Path("a"), "1");
  ::chmod(Path("a").c_str(), 0640);
  // The new content arrives in a new file that takes the old one's place, so the mode 0640 has to
  // be carried over or it would be lost.
  WriteFileAtomically(Path("a"), "2");
  struct stat st {};
  ::stat(Path("a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, APermissionTheFileSystemCannotKeepStopsNoWriteOrCopy) {
  struct Case {
    int err;
    const char* failure;  // empty: the write goes on
  };
  // The first three errors mean that permissions cannot be changed here, and the write goes on
  // without them; EIO is a real failure and stops it.
  const Case cases[] = {{ENOSYS, ""}, {EPERM, ""}, {EOPNOTSUPP, ""}, {EIO, "Input/output error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Written before the fault is armed, so that there is an existing file to replace in each
    // case.
    WriteFileAtomically(Path("old"), "old");
    testing::FailPermissionChanges(c.err);
    const bool goesOn = *c.failure == '\0';
    EXPECT_EQ(TryWrite(Path("new"), "new"), goesOn ? "" : CreateError("new", c.failure));
    EXPECT_EQ(TryWrite(Path("old"), "newer"), goesOn ? "" : CreateError("old", c.failure));
    EXPECT_EQ(CopyFileOver(Path("old"), Path("copy")), goesOn);
    EXPECT_EQ(CopyFileOver(Path("old"), Path("old.bak")), goesOn);
    // Repeated on purpose: the first call creates the backup, this one replaces it.
    EXPECT_EQ(CopyFileOver(Path("old"), Path("old.bak")), goesOn);
    testing::FailPermissionChanges(0);
    EXPECT_EQ(ReadWholeFile(Path("old")), goesOn ? "newer" : "old");
    EXPECT_EQ(fs::exists(Path("new")), goesOn);
    if (goesOn) {
      EXPECT_EQ(ReadWholeFile(Path("copy")), "newer");
    }
    // Four entries are old, new, copy and old.bak; after EIO just the untouched old one is left.
    EXPECT_EQ(EntryCount(), goesOn ? 4u : 1u);
  }
}

TEST_F(FilesTest, OutputsThatAreNotRegularFilesAreRefusedAndKept) {
  // Opening a pipe for writing waits for a reader, and none comes here, so a write that did not
  // refuse it could hang.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", Path("null"));
  fs::create_symlink("fifo", Path("to-fifo"));
  fs::create_directory(Path("folder"));
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"fifo", "Not a regular file"}, Case{"null", "Not a regular file"},
                        Case{"to-fifo", "Not a regular file"}, Case{"folder", "Is a directory"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TryWrite(Path(c.name), "bytes"), CreateError(c.name, c.reason));
  }
  // symlink_status looks at the link itself, so these checks would notice a link that had been
  // replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Path("fifo"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("null"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("to-fifo"))));
  EXPECT_EQ(EntryCount(), 4u);
}

TEST_F(FilesTest, LinksAreWrittenThroughToTheirTarget) {
  fs::create_directories(Path("real"));
  fs::create_directories(Path("links"));
  WriteFileAtomically(Path("real/a.txt"), "old");
  fs::create_symlink("../real/a.txt", Path("links/a.txt"));
  // Makes a chain of two links, an absolute one to a relative one. The relative target counts from
  // the folder "links", not from the chain's own folder.
  fs::create_symlink(Path("links/a.txt"), Path("chain"));
  WriteFileAtomically(Path("chain"), "new");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("chain"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("links/a.txt"))));
  EXPECT_EQ(ReadWholeFile(Path("real/a.txt")), "new");
  // One entry in each folder means that no temporary file stayed beside the link or beside the
  // real file.
  for (const char* folder : {"real", "links"}) {
    EXPECT_EQ(std::distance(fs::directory_iterator(Path(folder)), {}), 1) << folder;
  }
  // A link to where nothing is yet makes the file there.
  fs::create_symlink("real/b.txt", Path("b"));
  WriteFileAtomically(Path("b"), "b");
  EXPECT_EQ(ReadWholeFile(Path("real/b.txt")), "b");
  fs::create_symlink("loop", Path("loop"));
  // The message names the path the caller gave, not a link met on the way.
  EXPECT_EQ(TryWrite(Path("loop"), "x"), CreateError("loop", "Too many levels of symbolic links"));
}

TEST_F(FilesTest, FilesWithoutWritePermissionAreNeverReplaced) {
  WriteFileAtomically(Path("a.txt"), "mine");
  ::chmod(Path("a.txt").c_str(), 0444);
  fs::create_symlink("a.txt", Path("link"));
  // Replacing by rename asks for write permission on the folder, not on the file, so the file's
  // own mode has to be looked at separately.
  EXPECT_EQ(TryWrite(Path("a.txt"), "new"), CreateError("a.txt", "Permission denied"));
  EXPECT_EQ(TryWrite(Path("link"), "new"), CreateError("link", "Permission denied"));
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "mine");
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, AKilledWriteLeavesNothingBehind) {
  WriteFileAtomically(Path("a.txt"), "old");
  const pid_t child = ::fork();
  // SIGKILL runs no destructors and cannot be caught, so the child gets no chance to tidy up;
  // whatever has a name in the folder at that moment stays.
  if (child == 0) {
    StagedFile file(Path("a.txt"));
    file.Write(std::string(1 << 20, 'x'));
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves that the child was killed and did not simply finish.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "old");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, StaleTemporaryFilesOfTheTargetAreRemovedOnTheNextWrite) {
  WriteFileAtomically(Path("a.txt"), "old");
  // The pattern is a dot, the target's name, twelve hexadecimal digits and ".tmp".
  const char* stale = ".a.txt.0123456789ab.tmp";
  const char* inUse = ".a.txt.00000000beef.tmp";
  // Near misses, each wrong in one respect: no hexadecimal digits, another target, no leading dot.
  // They could be a user's files and must stay.
  const char* others[] = {".a.txt.mine.tmp", ".b.txt.0123456789ab.tmp", "a.txt.0123456789ab.tmp"};
  WriteFileAtomically(Path(stale), std::string(1000, 's'));
  WriteFileAtomically(Path(inUse), "being written");
  for (const char* other : others) WriteFileAtomically(Path(other), "keep");
  // Another save holds its temporary file locked while it writes it.
  const int held = ::open(Path(inUse).c_str(), O_RDONLY | O_CLOEXEC);
  // The lock belongs to this open descriptor, so another opening of the same file finds it taken
  // even within one process, and the test can play both programs.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  WriteFileAtomically(Path("a.txt"), "new");
  ::close(held);
  EXPECT_EQ(ReadWholeFile(Path("a.txt")), "new");
  EXPECT_FALSE(fs::exists(Path(stale)));
  EXPECT_TRUE(fs::exists(Path(inUse)));
  for (const char* other : others) EXPECT_TRUE(fs::exists(Path(other))) << other;
}

// New files written together: all of them, or after any failure none, nor a temporary file;
// an existing file is never among them, and stale temporary files of theirs are removed.
TEST_F(FilesTest, NewFilesAreWrittenTogetherOrNoneOfThem) {
  std::vector<std::string> names;
  // The pairs hold views of the content, so the string above must outlive them.
  std::vector<std::pair<std::string, std::string_view>> files;
  const std::string bytes(1000, 'b');
  for (int i = 0; i < 130; ++i) names.push_back("n" + std::to_string(i) + ".png");  // 2 runs
  for (const std::string& name : names) files.emplace_back(Path(name), bytes);
  // A leftover of one of the targets; the entry count after the write shows that it is gone.
  WriteFileAtomically(Path(".n7.png.0123456789ab.tmp"), "stale");
  WriteNewFilesAtomically(files);
  EXPECT_EQ(EntryCount(), names.size());
  for (const std::string& name : names) EXPECT_EQ(ReadWholeFile(Path(name)), bytes) << name;
  for (const std::string& name : names) fs::remove(Path(name));

  // Every seventh step fails in turn, those of the second run after the first run's files
  // were named among them.
  int failures = 0;
  // Has no upper bound: once n exceeds the number of operations no fault strikes, the write
  // succeeds and the loop breaks.
  for (int n = 1;; n += 7) {
    SCOPED_TRACE(n);
    testing::FailNthFileOperation(n, ENOSPC);
    try {
      WriteNewFilesAtomically(files);
      // Fewer than n operations took place, so the fault is still waiting and would strike a later
      // one.
      testing::FailNthFileOperation(0, 0);
      break;
    } catch (const FileError& e) {
      testing::FailNthFileOperation(0, 0);
      ++failures;
      EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos);
    }
    // Also the condition for the next round, since a file left over would be refused as existing.
    ASSERT_EQ(EntryCount(), 0u);
  }
  // The 56th failure comes at n = 1 + 55 x 7 = 386, so about three operations for each of the 130
  // files have been tried.
  EXPECT_GE(failures, 56);
  EXPECT_EQ(EntryCount(), names.size());

  WriteFileAtomically(Path("old.png"), "old");
  for (const std::string& name : names) fs::remove(Path(name));
  // The existing file stands last in the list, so the 130 new ones before it must vanish again
  // with the refusal.
  files.emplace_back(Path("old.png"), "new");
  try {
    WriteNewFilesAtomically(files);
    ADD_FAILURE() << "an existing file was replaced";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), CreateError("old.png", "File exists"));
  }
  EXPECT_EQ(ReadWholeFile(Path("old.png")), "old");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, OnlyRegularFilesAreReadAndNeverPastTheirSize) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  {
    // Sparse: takes no room on disk.
    const int fd = ::open(Path("huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // One byte more than 4 GiB, the smallest size that is refused.
    ASSERT_EQ(::ftruncate(fd, (off_t{4} << 30) + 1), 0);
    ::close(fd);
  }
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"fifo", "Not a regular file"}, Case{"zero", "Not a regular file"},
                        Case{"huge", "The file is larger than 4 GiB"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    // The limits on memory and time turn a read that waits on the pipe or goes on through the
    // endless device into a failed test instead of a stuck one.
    EXPECT_EQ(testsupport::RunBounded(
                  [&] {
                    ReadWholeFile(path);
                    return std::string("read");
                  },
                  {.memoryBytes = size_t{1} << 30, .seconds = 10}),
              "Cannot open file \"" + path + "\". " + c.reason);
  }
}

TEST_F(FilesTest, FileBytesAreTheFilesBytesWhateverTheirSize) {
  // Sizes around the large reads' spans, each byte telling its place.
  for (const size_t size : {size_t{0}, size_t{1}, (size_t{16} << 20) - 1, (size_t{17} << 20) + 3,
                            (size_t{41} << 20) + 4097}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes, so a block put in the wrong place could go unnoticed.
    // The second term shifts the pattern every 4093 bytes: byte 0 is 0, byte 4096 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    WriteFileAtomically(Path("a.bin"), bytes);
    const FileBytes read = ReadFileBytes(Path("a.bin"));
    // A plain truth check, because a failed comparison would otherwise print megabytes.
    EXPECT_TRUE(read.View() == bytes);
    EXPECT_TRUE(ReadWholeFile(Path("a.bin")) == bytes);
  }
}

// A large file is read through a mapping; another program cutting it short meanwhile must
// not end this one. What was cut off reads as zero bytes, in place of the end the text had.
TEST_F(FilesTest, FileBytesOfAFileCutShortWhileReadEndInZeros) {
  const size_t size = (size_t{6} << 20) + 123;
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  WriteFileAtomically(Path("a.bin"), bytes);
  // Cut to nothing, at 4096 bytes, at an uneven place and by a single byte. Touching a mapped page
  // wholly past the file's end raises SIGBUS, while the rest of a partly filled page reads as
  // zeros anyway.
  for (const size_t cut : {size_t{0}, size_t{4096}, (size_t{1} << 20) + 17, size - 1}) {
    SCOPED_TRACE(cut);
    const FileBytes read = ReadFileBytes(Path("a.bin"));
    // Shortens the same file in place. Replacing it by a rename would not do, as the mapping would
    // keep the old, whole file.
    ASSERT_EQ(::truncate(Path("a.bin").c_str(), static_cast<off_t>(cut)), 0);
    const std::string_view view = read.View();
    // The view keeps the size found at the start, so offsets taken earlier stay within it.
    ASSERT_EQ(view.size(), size);
    EXPECT_TRUE(view.substr(0, cut) == std::string_view(bytes).substr(0, cut));
    EXPECT_EQ(view.find_first_not_of('\0', cut), std::string_view::npos);
    WriteFileAtomically(Path("a.bin"), bytes);
  }
}

TEST_F(FilesTest, FileBytesFailAsWholeReadsFail) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  fs::create_directories(Path("dir"));
  for (const char* name : {"fifo", "dir", "none"}) {
    SCOPED_TRACE(name);
    // Takes either reading function, so the two messages can be compared without spelling them
    // out.
    auto failure = [&](auto read) {
      try {
        read(Path(name));
        return std::string("read");
      } catch (const FileError& e) {
        return std::string(e.what());
      }
    };
    EXPECT_EQ(failure(ReadFileBytes), failure(ReadWholeFile));
    // Without this check two reads that both succeeded would count as agreeing.
    EXPECT_NE(failure(ReadFileBytes), "read");
  }
}

TEST_F(FilesTest, CopyOverMakesAnIndependentCopyOfTheLinkedFile) {
  WriteFileAtomically(Path("real"), "previous");
  ::chmod(Path("real").c_str(), 0640);
  fs::create_symlink("real", Path("table"));
  // A backup that an earlier version left as a link to the table.
  fs::create_symlink("real", Path("backup"));
  // Writing through the backup's link would put the table onto itself, so the link must give way
  // to a file of its own.
  EXPECT_TRUE(CopyFileOver(Path("table"), Path("backup")));
  // Goes through the link into "real"; the backup keeps the previous content only if it is
  // independent by now.
  WriteFileAtomically(Path("table"), "current");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Path("backup"))));
  EXPECT_EQ(ReadWholeFile(Path("backup")), "previous");
  EXPECT_EQ(ReadWholeFile(Path("real")), "current");
  struct stat real {
  }, backup{};
  ::stat(Path("real").c_str(), &real);
  ::stat(Path("backup").c_str(), &backup);
  // Different inodes rule out a hard link as well.
  EXPECT_NE(real.st_ino, backup.st_ino);
  EXPECT_EQ(backup.st_mode & 0777, 0640u);
  ::chmod(Path("real").c_str(), 0444);
  EXPECT_TRUE(CopyFileOver(Path("table"), Path("fresh")));
  ::stat(Path("fresh").c_str(), &backup);
  // 0444 with the owner's write bit 0200 added is 0644. A copy left at 0444 would make the next
  // copy over it be refused.
  EXPECT_EQ(backup.st_mode & 0777, 0644u) << "a read-only table's copy stays writable";
}

}  // namespace
}  // namespace orvenna::text
