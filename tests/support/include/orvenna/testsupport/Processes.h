// Programs run in processes of their own for the tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orvenna/testsupport/ProjectFiles.h"

extern char** environ;

namespace orvenna::testsupport {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// A program running in a process of its own, its output in files in dir; Wait gives its
// exit status (-1 when it did not exit) and what it printed.
class Program {
 public:
  Program(const std::string& program, const std::filesystem::path& dir, const std::string& name,
          const std::vector<std::string>& args)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Outcome Wait() {
    Outcome outcome;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      outcome.status = WEXITSTATUS(status);
    }
    outcome.out = catalogue::testing::ReadFile(out_.string());
    outcome.err = catalogue::testing::ReadFile(err_.string());
    return outcome;
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

}  // namespace orvenna::testsupport
