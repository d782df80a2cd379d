// Running a step within a bound of memory.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define ORVENNA_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVENNA_TESTS_SANITIZED 1
#endif
#endif

namespace orvenna::testsupport {

// Whether RunBounded holds memory to its bound: a test may use a smaller input where not.
#ifdef ORVENNA_TESTS_SANITIZED
inline constexpr bool kMemoryBounded = false;
#else
inline constexpr bool kMemoryBounded = true;
#endif

struct Bounds {
  size_t memoryBytes = size_t{1} << 30;  // address space of the child
  unsigned seconds = 20;
};

// Runs body in a child process held to the bounds and returns what body returned or the
// message of what it threw; "timed out" or "signal N" when the child did not finish.
// The time bound only catches a hang or a quadratic walk, never a slow machine: sanitizer
// builds run several times slower, so they get five times the seconds; they also reserve a
// vast address space, so they run without the memory bound.
inline std::string RunBounded(const std::function<std::string()>& body, Bounds bounds = {}) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
#ifndef ORVENNA_TESTS_SANITIZED
    rlimit limit{bounds.memoryBytes, bounds.memoryBytes};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    bounds.seconds *= 5;
#endif
    ::alarm(bounds.seconds);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = e.what();
    }
    size_t done = 0;
    while (done < result.size()) {
      ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? "timed out" : "signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

// The address space this process holds now.
inline size_t AddressSpaceInUse() {
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Inside RunBounded's body: from here on, the child may take at most `bytes` more address
// space than it holds now, so that a bound can leave out what came before (a table read to
// be saved, say). Not in sanitizer builds, for the reason above.
inline void BoundFurtherUse(size_t bytes) {
#ifndef ORVENNA_TESTS_SANITIZED
  const size_t total = AddressSpaceInUse() + bytes;
  rlimit limit{total, total};
  ::setrlimit(RLIMIT_AS, &limit);
#else
  (void)bytes;
#endif
}

}  // namespace orvenna::testsupport
