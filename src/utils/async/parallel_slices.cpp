/*
 * Every slice has an atomic state that goes from free to running to done, and the thread that
 * moves it out of free owns it. The constructor queues helpers that walk the slices from the first
 * on, while ready() runs a slice itself or waits for its owner.
 */
#include "utils/async/parallel_slices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::utils {

// Shared with the helpers, which may start only after the caller is done:
// by then no slice is left to take and they leave without running `work`.
struct SlicesAhead::State {
  enum : int { kFree, kRunning, kDone };
  std::function<void(std::size_t)> work;
  std::vector<std::atomic<int>> slices;
  std::mutex mutex;
  std::condition_variable finished;

  State(std::size_t n, std::function<void(std::size_t)> w) : work(std::move(w)), slices(n) {}

  bool take(std::size_t i) {
    int free = kFree;
    return slices[i].compare_exchange_strong(free, kRunning);
  }
  void run(std::size_t i) {
    work(i);
    // Stored under the lock, so that a waiter cannot see the old state and then sleep through this
    // notify.
    std::lock_guard lock(mutex);
    slices[i].store(kDone);
    finished.notify_all();
  }
  void wait(std::size_t i) {
    if (slices[i].load() == kDone) return;
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return slices[i].load() == kDone; });
  }
  void help() {
    for (std::size_t i = 0; i < slices.size(); ++i)
      if (take(i)) run(i);
  }
};

SlicesAhead::SlicesAhead(std::size_t slices, std::size_t helpers, std::function<void(std::size_t)> work)
    : state_(std::make_shared<State>(slices, std::move(work))) {
  for (std::size_t h = 0; h < std::min(helpers, slices); ++h)
    run_blocking_detached([state = state_] { state->help(); }, "slices ahead");
}

SlicesAhead::~SlicesAhead() {
  // Slices taken here are not run, which leaves late helpers nothing to do. Running ones are
  // waited for, as `work` may use the caller's locals.
  for (std::size_t i = 0; i < state_->slices.size(); ++i)
    if (!state_->take(i)) state_->wait(i);
}

void SlicesAhead::ready(std::size_t i) {
  if (state_->take(i)) state_->run(i);
  else state_->wait(i);
}

}  // namespace zq::utils
