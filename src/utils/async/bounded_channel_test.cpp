/*
 * Drives the bounded channel with a plain thread on one end and a coroutine under block_on on the
 * other, then checks closing, stop requests, time limits and try_send. The long runs send
 * consecutive integers, so a lost, repeated or reordered value shows as a mismatch. An end moved
 * into a thread or coroutine closes the channel when it is destroyed there, which the reading side
 * relies on to finish.
 */
#include "utils/async/bounded_channel.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <thread>
#include <variant>
#include <vector>

#include "utils/async/runtime.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

awaitable<void> channel_test_pause(std::chrono::microseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Receives everything while racing each wait against a short timer, so that
// many waits are cancelled halfway.
awaitable<std::vector<int>> receive_all_racing(BoundedReceiver<int>& rx) {
  std::vector<int> got;
  for (;;) {
    while (auto v = rx.try_receive()) got.push_back(*v);
    // finished() also needs an empty queue, so a value pushed between the drain above and this
    // check keeps the loop going.
    if (rx.finished()) co_return got;
    // Whichever side wins, wait_readable() has taken nothing; the drain at the top of the next
    // turn fetches the value.
    auto race = rx.wait_readable() || channel_test_pause(50us);
    co_await std::move(race);
  }
}

TEST(BoundedChannel, AThreadFeedsATaskInOrderAndCancelledWaitsLoseNothing) {
  auto [tx, rx] = bounded_channel<int>(4);
  std::thread sender([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(tx.send_blocking(i));
  });
  // Must run before the join: with room for 4 values the sender blocks at its fifth until this
  // side reads.
  const auto got = block_on(receive_all_racing(rx));
  sender.join();
  ASSERT_EQ(got.size(), 300u);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(BoundedChannel, ATaskFeedsAThreadWithBackPressure) {
  auto [tx, rx] = bounded_channel<int>(2);
  std::thread receiver([rx = std::move(rx)]() mutable {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(rx.receive_blocking(), i);
    EXPECT_EQ(rx.receive_blocking(), std::nullopt) << "the sender is gone";
  });
  // The sender is a parameter, so it lives in the coroutine frame and goes with it; that ends the
  // receiver's 51st call with nothing.
  block_on([](BoundedSender<int> tx) -> awaitable<void> {
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(co_await tx.send(i));
  }(std::move(tx)));
  receiver.join();
}

TEST(BoundedChannel, ClosingEitherEndEndsTheOther) {
  {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send_blocking(1));
    std::optional<BoundedReceiver<int>> receiver(std::move(rx));
    std::thread dropper([&] {
      std::this_thread::sleep_for(20ms);
      receiver.reset();
    });
    // Dropping the receiver also empties the queue, so room appears; the send still fails because
    // it checks receiver_gone before pushing.
    EXPECT_FALSE(tx.send_blocking(2)) << "a full channel whose receiver goes";
    dropper.join();
    EXPECT_TRUE(tx.receiver_gone());
  }
  {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send_blocking(1));
    std::stop_source stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(20ms);
      stop.request_stop();
    });
    EXPECT_FALSE(tx.send_blocking(2, stop.get_token())) << "a stop request interrupts the wait";
    stopper.join();
    EXPECT_EQ(rx.receive_blocking(10ms), 1);
    EXPECT_EQ(rx.receive_blocking(10ms), std::nullopt) << "a time limit";
    EXPECT_FALSE(rx.finished());
  }
  {
    auto [tx, rx] = bounded_channel<int>(3);
    std::optional<BoundedSender<int>> sender(std::move(tx));
    ASSERT_TRUE(sender->send_blocking(7));
    sender.reset();
    EXPECT_EQ(rx.try_receive(), 7) << "what was sent outlives the sender";
    EXPECT_TRUE(rx.finished());
    EXPECT_EQ(block_on(rx.receive()), std::nullopt);
  }
}

TEST(BoundedChannel, TrySendDropsWhenFullOrUnread) {
  auto [tx, rx] = bounded_channel<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_FALSE(tx.try_send(3)) << "full";
  EXPECT_EQ(rx.try_receive(), 1);
  // Reading 1 freed a slot for 4. The refused 3 left no trace, so 2 and 4 follow.
  EXPECT_TRUE(tx.try_send(4));
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), 4);
  {
    // Only the move target closes the channel here; the emptied `rx` has no state and its
    // destructor does nothing.
    auto gone = std::move(rx);
  }
  EXPECT_FALSE(tx.try_send(5)) << "no reader";
}

}  // namespace
}  // namespace zq::utils
