/*
 * Exercises a group's whole life on the shared test runtime: one task ends by itself, one fails,
 * one is still parked when the group stops, and one arrives after the stop. The tasks share an
 * atomic counter that goes up only past the timer wait, so it tells a finished task from a
 * cancelled one. The captured log shows which endings count as failures.
 */
#include "utils/async/task_group.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

awaitable<void> sleep_then_count(std::chrono::milliseconds how_long, std::shared_ptr<std::atomic<int>> ended) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, how_long);
  co_await timer.async_wait(boost::asio::use_awaitable);
  ++*ended;
}

awaitable<void> fail() {
  // This await makes the function a coroutine, so the throw happens inside the running task and
  // not at the call in the test.
  co_await boost::asio::this_coro::executor;
  throw std::runtime_error("broken");
}

TEST(TaskGroup, AStopEndsEveryTaskAtItsWaitAndNothingStartsAfterIt) {
  test::LogCapture log;
  TaskGroup group;
  auto ended = std::make_shared<std::atomic<int>>(0);
  const auto ex = test::test_runtime().executor();
  auto quick = group.spawn(ex, sleep_then_count(1ms, ended), "quick");
  auto loop = group.spawn(ex, sleep_then_count(1h, ended), "hour");
  group.spawn(ex, fail(), "failing");
  EXPECT_TRUE(block_on(quick.wait_for(30s)));
  EXPECT_FALSE(block_on(group.wait(20ms))) << "the hour-long wait still runs";

  group.stop();
  EXPECT_TRUE(block_on(group.wait(30s)));
  EXPECT_TRUE(loop.is_finished());
  EXPECT_EQ(group.size(), 0u);
  EXPECT_EQ(*ended, 1) << "the stopped task never got past its wait";
  EXPECT_EQ(log.count("task failing failed: broken"), 1);
  EXPECT_EQ(log.count("task hour"), 0) << "a stop is no failure";

  auto late = group.spawn(ex, sleep_then_count(1ms, ended), "late");
  EXPECT_TRUE(late.is_finished());
  // A zero limit suffices because the refused task was never entered in the group, leaving no
  // handle to wait for.
  EXPECT_TRUE(block_on(group.wait(0ms)));
  EXPECT_EQ(*ended, 1) << "nothing starts once the group is stopped";
}

}  // namespace
}  // namespace zq::utils
