#include "utils/async/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

// Work that blocks until let go, as blocking calls do.
struct BlockingPoolGate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

TEST(BlockingPool, GrowsWithBlockedWorkToItsLimitThenQueues) {
  BlockingPool pool(4);
  EXPECT_EQ(pool.threads(), 1u);
  BlockingPoolGate gate;
  std::latch four_inside(4);
  std::atomic<int> done{0};
  // Six pieces of blocked work: four run at once, two wait for a thread.
  for (int i = 0; i < 6; ++i)
    pool.post([&] {
      four_inside.count_down();
      gate.opened.wait();
      ++done;
    });
  four_inside.wait();
  EXPECT_EQ(pool.threads(), 4u);
  EXPECT_EQ(done, 0);
  gate.open.set_value();
  EXPECT_TRUE(test::eventually([&] { return done == 6; }, 10s));
  EXPECT_EQ(pool.threads(), 4u);  // none ends before the pool
}

TEST(BlockingPool, WorkAfterWorkReusesTheWaitingThread) {
  BlockingPool pool(8);
  // Work posted while a thread waits goes to it: a finished one waits in
  // turn (once it is back, which a loaded machine can delay), so one thread
  // serves work that comes one piece at a time.
  const auto all_wait = [&] { return pool.idle_threads() == pool.threads(); };
  ASSERT_TRUE(test::eventually(all_wait, 10s));
  for (int i = 0; i < 50; ++i) {
    auto ran = std::make_shared<std::promise<void>>();
    pool.post([ran] { ran->set_value(); });
    ran->get_future().wait();
    ASSERT_TRUE(test::eventually(all_wait, 10s));
  }
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(BlockingPool, EndingRunsWhatIsQueuedAndReleasesItsCaptures) {
  auto held = std::make_shared<int>(0);
  std::atomic<int> done{0};
  BlockingPoolGate gate;
  {
    BlockingPool pool(1);
    pool.post([&] { gate.opened.wait(); });
    for (int i = 0; i < 5; ++i) pool.post([&done, held] { ++done; });
    gate.open.set_value();
  }
  EXPECT_EQ(done, 5);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace zq::utils
