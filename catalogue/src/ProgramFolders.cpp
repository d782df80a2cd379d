// Where the programs find their icons and their catalogue.
#include "orvenna/catalogue/ProgramFolders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;

constexpr char kUserCatalogueName[] = "orvenna-marks";

// Relative paths are taken from the current directory, and "." and ".." are folded by text alone,
// so "/opt/a/../b" gives "/opt/b/". The slash at the end matters: EnsureUserCatalogue takes it off
// again with parent_path().
std::string AsDirectory(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// XDG: an unset, empty or relative value means the default.
fs::path UserDataHome(const char* xdgDataHome, const char* home) {
  if (xdgDataHome && xdgDataHome[0] == '/') return xdgDataHome;
  return fs::path(home && home[0] ? home : "/") / ".local/share";
}

[[noreturn]] void CannotMake(const fs::path& dir, const std::error_code& ec) {
  throw CatalogueError(text::Message(text::Form("Cannot create folder \"%1\". %2"),
                                     {dir.string(), text::Message(ec.message())}));
}

}  // namespace

// The program's own folder serves for both roles when it holds the icon folder, or when there is
// no data folder to turn to. Otherwise the program counts as installed: the data folder is the
// sample and the user's catalogue is loaded from the data home. A path that can't be examined
// counts as absent, since the error code is not looked at.
ProgramFolders LocateProgramFolders(const std::string& programDir,
                                    const std::string& dataFromProgram, const char* xdgDataHome,
                                    const char* home) {
  const fs::path program = AsDirectory(programDir);
  const fs::path data = program / dataFromProgram;
  std::error_code ec;
  if (fs::exists(program / marks::kIconFolder, ec) || !fs::is_directory(data, ec)) {
    return {program.string(), program.string(), false};
  }
  return {AsDirectory(data), AsDirectory(UserDataHome(xdgDataHome, home) / kUserCatalogueName),
          true};
}

ProgramFolders LocateProgramFolders(const std::string& programDir) {
  return LocateProgramFolders(programDir, ORVENNA_DATA_FROM_BIN, std::getenv("XDG_DATA_HOME"),
                              std::getenv("HOME"));
}

void EnsureUserCatalogue(const ProgramFolders& folders) {
  if (!folders.installed) return;
  // loadDir ends in a slash, so its parent_path() is the catalogue folder itself: "/h/share/x/"
  // gives "/h/share/x".
  const fs::path target = fs::path(folders.loadDir).parent_path();
  std::error_code ec;
  if (fs::exists(target, ec)) return;
  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec) CannotMake(parent, ec);

  // The copy is built under a hidden name beside the target, which keeps the rename below within
  // one folder, and the catalogue appears under its real name only when complete. mkdtemp writes
  // the chosen name over the X's, so the string must be writable.
  std::string pattern = (parent / ("." + target.filename().string() + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    CannotMake(target, std::error_code(errno, std::generic_category()));
  const fs::path staging = pattern;
  const fs::path sample = folders.dataDir;
  try {
    for (const char* file : {kCategoriesFile, kMarksFile}) {
      fs::copy_file(sample / file, staging / file);
    }
    fs::copy(sample / marks::kIconFolder, staging / marks::kIconFolder,
             fs::copy_options::recursive);
    fs::rename(staging, target);
  } catch (const fs::filesystem_error& e) {
    // The half-made copy goes first, whatever the cause; the error reported below is the one
    // caught, not that of the clean-up.
    fs::remove_all(staging, ec);
    // Another process made it meanwhile: that one is the user's catalogue.
    if (fs::is_directory(target, ec)) return;
    CannotMake(target, e.code());
  }
}

}  // namespace orvenna::catalogue
