// The folder lock between processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/FolderLock.h"

namespace orvenna::text {
namespace {

using namespace std::chrono_literals;
using Mode = FolderLock::Mode;

// Another process holding a lock of the folder until it is killed.
class OtherProcess {
 public:
  // The child reports the outcome of its attempt as one byte through the pipe, and the parent
  // blocks on that byte, so Held() is settled once the constructor returns.
  OtherProcess(const std::string& folder, Mode mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // Taken after the fork, so the lock belongs to the child and not to the test process.
      const FolderLock lock(folder, mode, 0ms);
      (void)!::write(ready[1], lock.Held() ? "y" : "n", 1);
      // The child must never return from here, or it would run the rest of the test a second time;
      // only a signal ends it.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // If the child dies before writing, the read meets the end of the pipe and returns 0, which
    // counts as not held. That needs the parent's own write end closed first.
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherProcess() { Kill(); }
  void Kill() {
    // Also covers a failed pipe or fork, where pid_ is -1: kill(-1, ...) would signal every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes the destructor's call harmless after an explicit Kill, as a reaped pid may be given to
    // another process.
    pid_ = -1;
  }
  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// What taking the lock gives: "held", "not held" or the holder the refusal names.
std::string Take(const std::string& folder, Mode mode, std::chrono::milliseconds wait = 0ms) {
  try {
    const FolderLock lock(folder, mode, wait);
    return lock.Held() ? "held" : "not held";
  } catch (const FolderBusy& busy) {
    if (!busy.Holder()) return "busy";
    return busy.Holder()->program + " " + std::to_string(busy.Holder()->pid);
  }
}

TEST(FolderLockTest, AnExclusiveLockKeepsOutEveryOtherAndNamesItsHolder) {
  catalogue::TempDir dir;
  const std::string folder = dir.path().string();
  struct Case {
    Mode held, wanted;
    bool refused;
  };
  const Case cases[] = {{Mode::Exclusive, Mode::Exclusive, true},
                        {Mode::Exclusive, Mode::Shared, true},
                        {Mode::Shared, Mode::Exclusive, true},
                        {Mode::Shared, Mode::Shared, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held) * 2 + static_cast<int>(c.wanted));
    OtherProcess other(folder, c.held);
    ASSERT_TRUE(other.Held());
    // The child is forked without an exec, so it keeps this test program's name but has its own
    // pid.
    EXPECT_EQ(Take(folder, c.wanted),
              c.refused ? "orvenna_text_tests " + std::to_string(other.Pid()) : "held");
    other.Kill();
    EXPECT_EQ(Take(folder, c.wanted), "held");
  }
  // Nothing is added to the folder for it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 0);
}

TEST(FolderLockTest, AWriterWaitsUntilTheHolderEndsHoweverItEnds) {
  catalogue::TempDir dir;
  const std::string folder = dir.path().string();
  OtherProcess other(folder, Mode::Exclusive);
  ASSERT_TRUE(other.Held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Take(folder, Mode::Exclusive, 200ms), "held");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  // Killed while the writer waits: the system releases the lock, and the wait ends with it.
  const pid_t killer = ::fork();
  // Leaves by _exit, so that this copy of the test runs neither the destructor of other nor the
  // remaining tests.
  if (killer == 0) {
    ::kill(other.Pid(), SIGKILL);
    ::_exit(0);
  }
  // The 60 seconds are only an upper bound.
  EXPECT_EQ(Take(folder, Mode::Exclusive, 60s), "held");
  ::waitpid(killer, nullptr, 0);
}

TEST(FolderLockTest, AFolderThatCannotBeOpenedIsNotLocked) {
  catalogue::TempDir dir;
  EXPECT_EQ(Take((dir.path() / "missing").string(), Mode::Exclusive), "not held");
}

}  // namespace
}  // namespace orvenna::text
