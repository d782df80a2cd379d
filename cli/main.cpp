#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"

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
  return orvenna::cli::Run(args, ProgramDir(argv[0]), std::cout, std::cerr);
}
