// Where the programs find their icons and the catalogue that "Load" opens.
#pragma once

#include <string>

namespace orvenna::catalogue {

// Where a program finds the icons its exports use and the catalogue "Load" opens. Run from
// its build folder (or any folder with a MarksIcons of its own), both are the program's
// folder. Installed, the program's folder holds only programs: the data is the installed
// data folder found relative to it, and "Load" opens the user's own catalogue.
struct ProgramFolders {
  // Holds MarksIcons; absolute, ending in '/'.
  std::string dataDir;
  // The catalogue "Load" opens; absolute, ending in '/'.
  std::string loadDir;
  bool installed = false;
};

// programDir: the folder of the program file. dataFromProgram: the installed data folder
// relative to it (the build gives it). xdgDataHome: $XDG_DATA_HOME as set, or null.
ProgramFolders LocateProgramFolders(const std::string& programDir,
                                    const std::string& dataFromProgram, const char* xdgDataHome,
                                    const char* home);
// The same, for this build and this process's environment.
ProgramFolders LocateProgramFolders(const std::string& programDir);

// For an installed program, makes the user's catalogue when it does not exist yet: a copy of
// the installed sample (both tables and MarksIcons), made whole in a temporary folder beside
// it and then renamed into place. Raises CatalogueError when it cannot be made.
void EnsureUserCatalogue(const ProgramFolders& folders);

}  // namespace orvenna::catalogue
