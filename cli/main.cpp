// The orvenna-marks program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "orvenna/catalogue/ProgramFolders.h"

namespace {

// The folder of the running program file, ending in '/'.
std::string ProgramDir(const char* argv0) {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  path = n > 0 ? path.substr(0, static_cast<size_t>(n)) : std::string(argv0);
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Exports take their icons from the data folder: the program's own folder in a build.
  const std::string dataDir = orvenna::catalogue::LocateProgramFolders(ProgramDir(argv[0])).dataDir;
  orvenna::cli::UseTranslations(dataDir + "locale");
  int status = orvenna::cli::Run(args, dataDir, std::cout, std::cerr);
  // A failed write that Run saw left the error flag set and was reported; closing can still
  // fail (a file system that reports full only then).
  if (!std::ferror(stdout) && std::fclose(stdout) != 0) {
    std::cerr << orvenna::cli::WriteErrorMessage(errno);
    if (status == 0) status = 1;
  }
  return status;
}
