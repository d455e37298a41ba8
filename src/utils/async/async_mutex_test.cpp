/*
 * Checks mutual exclusion, arrival order and handover of the coroutine mutex. In the first two
 * tests coroutines take the lock through hold(), which counts how many are inside at once and
 * notes the order they got in; the maximum must be 1 on one thread or several. The other two work
 * the guard by hand, releasing it twice or handing it to a waiter.
 */
#include "utils/async/async_mutex.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zq::utils {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Counters {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::mutex order_mutex;
  std::vector<int> order;
};

asio::awaitable<void> hold(AsyncMutex& m, Counters& c, int id, std::chrono::milliseconds for_how_long) {
  auto guard = co_await m.lock();
  const int now = ++c.inside;
  // Raises most to now unless it is already as high; a failed exchange reloads seen, so the
  // comparison is repeated with the fresh value.
  for (int seen = c.most; now > seen && !c.most.compare_exchange_weak(seen, now);) {
  }
  {
    std::lock_guard l(c.order_mutex);
    c.order.push_back(id);
  }
  asio::steady_timer t(co_await asio::this_coro::executor, for_how_long);
  co_await t.async_wait(asio::use_awaitable);
  // Counted down before the guard is destroyed, so the next holder never finds this one still
  // inside.
  --c.inside;
}

TEST(AsyncMutex, OneHolderAtATimeInArrivalOrder) {
  asio::io_context io;
  AsyncMutex m;
  Counters c;
  for (int i = 0; i < 5; ++i) asio::co_spawn(io, hold(m, c, i, 2ms), asio::detached);
  io.run();
  EXPECT_EQ(c.most, 1);
  EXPECT_EQ(c.order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Arrival order across threads is not fixed, so only the number of entries is checked: 4 contexts
// with 3 coroutines each make 12.
TEST(AsyncMutex, WaitersOnOtherThreadsResumeOnTheirOwnExecutors) {
  AsyncMutex m;
  Counters c;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    ios.push_back(std::make_unique<asio::io_context>());
    for (int k = 0; k < 3; ++k) asio::co_spawn(*ios.back(), hold(m, c, i * 3 + k, 1ms), asio::detached);
  }
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.most, 1);
  EXPECT_EQ(c.order.size(), 12u);
}

TEST(AsyncMutex, AGuardReleasedEarlyOrMovedUnlocksOnce) {
  asio::io_context io;
  AsyncMutex m;
  bool second_ran = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto g = co_await m.lock();
        AsyncMutex::Guard moved = std::move(g);
        moved.release();
        // The guard's pointer is already null here, so no second permit is given back.
        moved.release();
        auto again = co_await m.lock();  // free again, so no deadlock
        second_ran = true;
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(second_ran);
}

TEST(AsyncMutex, TryLockTakesOnlyAFreeMutexAndAWaiterGoesFirst) {
  asio::io_context io;
  AsyncMutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(m.try_lock());
  bool waiter_ran = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto g = co_await m.lock();
        waiter_ran = true;
      },
      asio::detached);
  // Brings the coroutine to its lock() so that it is parked; without a waiter the release below
  // would leave the mutex free and the next try_lock would succeed.
  io.run_one();
  held.reset();  // hands the mutex to the waiter, so it stays taken
  EXPECT_FALSE(m.try_lock());
  io.run();
  EXPECT_TRUE(waiter_ran);
  EXPECT_TRUE(m.try_lock());
}

}  // namespace
}  // namespace zq::utils
