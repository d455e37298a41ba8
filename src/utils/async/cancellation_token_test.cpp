/*
 * Checks that one cancel resumes waiters on every copy of a token, that a wait losing a `||` race
 * can be abandoned, and that a oneshot gives its value or, if its sender goes unsent, nothing.
 * Waiters run as spawned tasks on the shared test runtime or directly under block_on.
 */
#include "utils/async/cancellation_token.h"
#include "utils/async/oneshot.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

// The token is taken by value so the frame owns a copy across the wait; `woken` is a reference and
// must outlive the task.
awaitable<void> count_when_cancelled(CancellationToken token, std::atomic<int>& woken) {
  co_await token.cancelled();
  ++woken;
}

awaitable<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Gives up after 500 sleeps of 10 ms, about 5 s, and asks once more at the end.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(CancellationToken, OneCancelWakesEveryWaiterOnEveryCopy) {
  CancellationToken token;
  std::atomic<int> woken = 0;
  for (int i = 0; i < 3; ++i)
    spawn(test::test_runtime().executor(), count_when_cancelled(token, woken), "waiter");
  // Gives the waiters time to park. One that starts late still counts, since waiting on a
  // cancelled token completes at once.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken, 0);
  EXPECT_FALSE(token.is_cancelled());

  CancellationToken copy = token;
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(eventually([&] { return woken == 3; }));

  // Waiting on a cancelled token returns at once.
  block_on(token.cancelled());
}

TEST(CancellationToken, AWaitThatLosesARaceIsWithdrawn) {
  CancellationToken token;
  auto race = [&]() -> awaitable<std::size_t> {
    auto op = token.cancelled() || sleep_for(10ms);
    auto winner = co_await std::move(op);
    co_return winner.index();
  };
  // The index of the `||` result names the side that finished: 1 is the sleep, as nobody has
  // cancelled yet.
  EXPECT_EQ(block_on(race()), 1u);
  token.cancel();  // no waiter left to resume

  CancellationToken later;
  auto cancel_soon = [&]() -> awaitable<void> {
    co_await sleep_for(10ms);
    later.cancel();
  };
  auto second = [&]() -> awaitable<std::size_t> {
    // cancel_soon() runs beside the race, so the cancel arrives while cancelled() is waiting and
    // side 0 wins long before 10 s.
    auto op = (later.cancelled() || sleep_for(10s)) && cancel_soon();
    auto winner = co_await std::move(op);
    co_return winner.index();
  };
  EXPECT_EQ(block_on(second()), 0u);
}

TEST(OneShot, DeliversTheValueOrNothingWhenTheSenderGoes) {
  {
    auto [tx, rx] = make_oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    EXPECT_FALSE(tx.send(8));
    EXPECT_EQ(block_on(rx.receive()), 7);
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    std::thread later([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(10ms);
      auto gone = std::move(tx);
    });
    EXPECT_EQ(block_on(rx.receive()), std::nullopt);
    later.join();
  }
}

}  // namespace
}  // namespace zq::utils
