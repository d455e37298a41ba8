/*
 * Checks that the semaphore admits no more coroutines than it has permits, in the order they
 * asked, and that a returned permit reaches a waiter. The coroutines of a test share one
 * io_context run by a single thread, so the log and flags need no locking.
 */
#include "utils/async/async_semaphore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zq::utils {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct SemaphoreTestLog {
  int inside = 0;
  int most = 0;
  std::vector<int> order;
};

asio::awaitable<void> semaphore_test_hold(AsyncSemaphore& s, SemaphoreTestLog& log, int id,
                                          std::chrono::milliseconds how_long) {
  auto permit = co_await s.acquire();
  log.most = std::max(log.most, ++log.inside);
  log.order.push_back(id);
  asio::steady_timer t(co_await asio::this_coro::executor, how_long);
  co_await t.async_wait(asio::use_awaitable);
  --log.inside;
}

// Coroutines 0 to 2 enter at once and 3 to 6 queue; each release lets the next one in, so most
// stays at 3. At the end nobody waits and all 3 permits are free.
TEST(AsyncSemaphore, AtMostItsPermitsInArrivalOrder) {
  asio::io_context io;
  AsyncSemaphore s(3);
  SemaphoreTestLog log;
  for (int i = 0; i < 7; ++i) asio::co_spawn(io, semaphore_test_hold(s, log, i, 5ms), asio::detached);
  io.run();
  EXPECT_EQ(log.most, 3);
  EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.available(), 3u);
}

TEST(AsyncSemaphore, AFourthWaitsUntilOneIsGivenBack) {
  asio::io_context io;
  AsyncSemaphore s(3);
  bool fourth = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::vector<AsyncSemaphore::Permit> held;
        for (int i = 0; i < 3; ++i) held.push_back(co_await s.acquire());
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<void> {
              auto permit = co_await s.acquire();
              fourth = true;
            },
            asio::detached);
        asio::steady_timer t(co_await asio::this_coro::executor, 10ms);
        co_await t.async_wait(asio::use_awaitable);
        EXPECT_FALSE(fourth);
        // Destroying the last permit gives it back, which resumes the parked coroutine; the second
        // wait lets it run before the check.
        held.pop_back();
        t.expires_after(10ms);
        co_await t.async_wait(asio::use_awaitable);
        EXPECT_TRUE(fourth);
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(fourth);
}

}  // namespace
}  // namespace zq::utils
