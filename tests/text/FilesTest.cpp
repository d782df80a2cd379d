#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::text {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvenna-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    testing::FailNthFileOperation(0, 0);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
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
  fs::current_path(dir_);
  EXPECT_EQ(CannotOpenMessage("sub/../none.sml", ENOENT),
            "Cannot open file \"" + Path("none.sml") + "\". No such file or directory");
  EXPECT_EQ(CannotCreateMessage("x.kml", EACCES),
            "Cannot create file \"" + Path("x.kml") + "\". Permission denied");
  fs::current_path(here);
}

TEST_F(FilesTest, CopyOverKeepsReadOnlyTargets) {
  WriteFileAtomically(Path("src"), "new");
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "new");
  WriteFileAtomically(Path("src"), "newer");
  ::chmod(Path("dst").c_str(), 0444);
  EXPECT_FALSE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "new");
  EXPECT_FALSE(CopyFileOver(Path("missing"), Path("other")));
  EXPECT_FALSE(fs::exists(Path("other")));
}

TEST_F(FilesTest, CopyOverTheSameFileTwiceLeavesNothingBehind) {
  WriteFileAtomically(Path("src"), "bytes");
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_TRUE(CopyFileOver(Path("src"), Path("dst")));
  EXPECT_EQ(ReadWholeFile(Path("dst")), "bytes");
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, ReplacementKeepsPermissions) {
  WriteFileAtomically(Path("a"), "1");
  ::chmod(Path("a").c_str(), 0640);
  WriteFileAtomically(Path("a"), "2");
  struct stat st {};
  ::stat(Path("a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace orvenna::text
