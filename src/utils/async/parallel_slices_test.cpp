/*
 * Checks that a slice has run once when ready() returns, that slices left behind stay unrun after
 * the destructor, and that many callers on the pool at once all finish. The slices leave their
 * marks in vectors declared before the SlicesAhead, so these outlive it.
 */
#include "utils/async/parallel_slices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::utils {
namespace {

TEST(SlicesAhead, EverySliceTakenInOrderHasRunOnce) {
  // With 0 helpers the caller must run all 200 slices alone.
  for (const std::size_t helpers : {0, 1, 3, 64}) {
    std::vector<std::atomic<int>> runs(200);
    {
      SlicesAhead slices(runs.size(), helpers, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < runs.size(); ++i) {
        slices.ready(i);
        EXPECT_EQ(runs[i].load(), 1) << "slice " << i << ", helpers " << helpers;
      }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "slice " << i;
  }
}

// Left early, the slices nobody took never run, and none runs after.
TEST(SlicesAhead, SlicesLeftUntakenNeverRun) {
  std::vector<std::atomic<int>> runs(1000);
  {
    SlicesAhead slices(runs.size(), 2, [&](std::size_t i) { runs[i].fetch_add(1); });
    slices.ready(0);
  }
  std::vector<int> seen;
  for (const auto& r : runs) seen.push_back(r.load());
  // Gives helpers still in the queue time to start; a slice run now would differ from its count in
  // `seen`.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_LE(runs[i].load(), 1);
    EXPECT_EQ(runs[i].load(), seen[i]) << "slice " << i << " ran after its run ended";
  }
  EXPECT_EQ(runs[0].load(), 1);
}

// Every pool thread waiting on slices of its own, with the helpers it asked
// for queued behind them, must not hold any of them up.
TEST(SlicesAhead, RunsFromEveryPoolThreadAtOnceAllEnd) {
  constexpr int kRuns = 64;
  std::vector<std::promise<long>> sums(kRuns);
  for (int r = 0; r < kRuns; ++r)
    run_blocking_detached(
        [&, r] {
          std::vector<long> parts(16);
          long sum = 0;
          // No atomics needed: each slice writes its own element, which is read only after
          // ready(i).
          SlicesAhead slices(parts.size(), 3, [&](std::size_t i) { parts[i] = static_cast<long>(i) + r; });
          for (std::size_t i = 0; i < parts.size(); ++i) {
            slices.ready(i);
            sum += parts[i];
          }
          sums[static_cast<std::size_t>(r)].set_value(sum);
        },
        "slices test");
  // The parts are i + r for i from 0 to 15, so r = 2 gives 120 + 32 = 152.
  for (int r = 0; r < kRuns; ++r) EXPECT_EQ(sums[static_cast<std::size_t>(r)].get_future().get(), 120 + 16L * r);
}

}  // namespace
}  // namespace zq::utils
