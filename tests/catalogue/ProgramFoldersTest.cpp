// Where the programs find their icons and catalogue, built and installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/ProgramFolders.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;

// Relative to the programs' folder: from usr/bin it leads to usr/share/orvenna-marks, which is
// what data() returns.
constexpr char kDataFromBin[] = "../share/orvenna-marks";

// Creates missing parent folders and replaces a file that exists, so it also serves to edit one.
void Touch(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  text::WriteFileAtomically(file.string(), bytes);
}

// A prefix as the install lays it out: programs in bin/, the sample in share/orvenna-marks/.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    Touch(data() / "Categorymarks.sml", "cats");
    Touch(data() / "marks.sml", "marks");
    Touch(data() / "MarksIcons" / "flag.png", "png");
  }
  fs::path bin() const { return tmp_.path() / "usr/bin"; }
  fs::path data() const { return tmp_.path() / "usr/share/orvenna-marks"; }
  std::string home() const { return (tmp_.path() / "home").string(); }
  // xdg is passed on as given, null included. The temporary strings behind the pointers live only
  // until the call returns.
  ProgramFolders Locate(const char* xdg) const {
    return LocateProgramFolders(bin().string(), kDataFromBin, xdg, home().c_str());
  }

  TempDir tmp_;
};

TEST_F(InstalledTree, DataFromTheProgramsFolderAndLoadFromTheUsersDataHome) {
  const std::string xdg = (tmp_.path() / "xdg").string();
  const ProgramFolders folders = Locate(xdg.c_str());
  EXPECT_TRUE(folders.installed);
  // The ".." of kDataFromBin is resolved, and both folders end in '/'.
  EXPECT_EQ(folders.dataDir, data().string() + "/");
  EXPECT_EQ(folders.loadDir, xdg + "/orvenna-marks/");
  // XDG: unset, empty and relative values mean ~/.local/share.
  for (const char* unset : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    EXPECT_EQ(Locate(unset).loadDir, home() + "/.local/share/orvenna-marks/");
  }
}

TEST_F(InstalledTree, AFolderWithItsOwnIconsOrWithoutDataKeepsTheProgramFolderRule) {
  // An icon folder beside the programs outweighs the installed data, although that data is still
  // there.
  fs::create_directories(bin() / "MarksIcons");
  const ProgramFolders own = Locate(nullptr);
  EXPECT_FALSE(own.installed);
  EXPECT_EQ(own.dataDir, bin().string() + "/");
  EXPECT_EQ(own.loadDir, own.dataDir);

  const fs::path lone = tmp_.path() / "lone";
  fs::create_directories(lone);
  // No share folder stands beside "lone", so there is no data to find and both folders fall back
  // to the program's own.
  const ProgramFolders bare = LocateProgramFolders(lone.string(), kDataFromBin, nullptr, "/h");
  EXPECT_FALSE(bare.installed);
  EXPECT_EQ(bare.loadDir, lone.string() + "/");
}

TEST_F(InstalledTree, TheUsersCatalogueIsACopyOfTheSampleMadeOnceAndThenLeftAlone) {
  // Neither "deep" nor "xdg" exists yet, so the copy has to create the parents too.
  const std::string xdg = (tmp_.path() / "deep/xdg").string();
  const ProgramFolders folders = Locate(xdg.c_str());
  EnsureUserCatalogue(folders);
  // The path ends in '/', so the first parent_path() below only drops that slash and the second
  // one reaches xdg. Its one entry must be the catalogue itself.
  const fs::path user = folders.loadDir;
  EXPECT_EQ(text::ReadWholeFile((user / "Categorymarks.sml").string()), "cats");
  EXPECT_EQ(text::ReadWholeFile((user / "marks.sml").string()), "marks");
  EXPECT_EQ(text::ReadWholeFile((user / "MarksIcons/flag.png").string()), "png");
  // No staging folder is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path().parent_path()),
                          fs::directory_iterator()),
            1);

  // A file that differs from the sample shows whether the second call copies again; if it did, the
  // user's edits would be lost.
  Touch(user / "marks.sml", "edited");
  EnsureUserCatalogue(folders);
  EXPECT_EQ(text::ReadWholeFile((user / "marks.sml").string()), "edited");
}

TEST_F(InstalledTree, AFailedCopyLeavesNoHalfCatalogueAndSaysWhy) {
  // The folder and the other files are still there, so the copy starts and fails on the way.
  fs::remove(data() / "marks.sml");
  const std::string xdg = (tmp_.path() / "xdg").string();
  const ProgramFolders folders = Locate(xdg.c_str());
  try {
    EnsureUserCatalogue(folders);
    FAIL() << "no error";
  } catch (const CatalogueError& e) {
    // rfind with position 0 tests for a prefix: the reason that follows the folder name is left
    // open.
    EXPECT_EQ(
        std::string(e.what()).rfind("Cannot create folder \"" + xdg + "/orvenna-marks\". ", 0), 0u)
        << e.what();
  }
  // The data home was created and stays, but empty. is_empty would throw if it were missing.
  EXPECT_TRUE(fs::is_empty(xdg));
}

TEST(BuildFolder, IsNeitherInstalledNorCopied) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "MarksIcons");
  // Without a data path and home the program's folder serves for everything, so there is nothing
  // to copy and MarksIcons remains the only entry.
  const ProgramFolders folders = LocateProgramFolders(tmp.path().string());
  EXPECT_FALSE(folders.installed);
  EnsureUserCatalogue(folders);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orvenna::catalogue
