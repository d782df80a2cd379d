// How far a long operation has come, for the front ends.
#pragma once

#include <cstdint>

namespace orvenna::catalogue {

// Hears now and then how far a long operation has come, so that a front end can show it
// and keep its windows painted.
class Progress {
 public:
  virtual ~Progress() = default;
  // `done` of `total` units; the last call of a run has done == total.
  virtual void Advance(int64_t done, int64_t total) = 0;
};

// Reports a run of `total` units to a progress, if any, every kEvery units and once at the
// end. Short runs are not reported at all.
class ProgressRun {
 public:
  static constexpr int64_t kEvery = 1024;

  ProgressRun(Progress* progress, int64_t total)
      : progress_(total >= kEvery ? progress : nullptr), total_(total) {
    if (progress_) progress_->Advance(0, total_);
  }
  ~ProgressRun() {
    if (progress_) progress_->Advance(total_, total_);
  }
  ProgressRun(const ProgressRun&) = delete;
  ProgressRun& operator=(const ProgressRun&) = delete;

  void Step() {
    if (++done_ % kEvery == 0 && progress_ && done_ < total_) progress_->Advance(done_, total_);
  }

 private:
  Progress* progress_;
  int64_t total_;
  int64_t done_ = 0;
};

}  // namespace orvenna::catalogue
