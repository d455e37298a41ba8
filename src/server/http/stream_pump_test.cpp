#include "server/http/stream_pump.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace zq::server::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One item soon, then nothing for an hour.
class OneSoonStream final : public utils::Stream<std::string> {
 public:
  boost::asio::awaitable<std::optional<std::string>> next() override {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, given_ ? 1h : 20ms);
    co_await t.async_wait(boost::asio::use_awaitable);
    given_ = true;
    co_return "item";
  }

 private:
  bool given_ = false;
};

// The item comes before the first deadline; the second wait must end at its
// own deadline, whether that is after the first one (put off, as a heartbeat
// is after each frame) or before it.
TEST(StreamPump, AWaitEndsAtItsOwnDeadlineAfterAnEarlierWaitWithAnotherOne) {
  struct Case {
    std::chrono::milliseconds first, second;
  } cases[] = {{200ms, 600ms}, {30s, 300ms}};
  for (const auto& c : cases) {
    boost::asio::io_context io;
    Clock::duration second_took{};
    bool got_item = false, passed = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          StreamPump<std::string> pump(co_await boost::asio::this_coro::executor, std::make_unique<OneSoonStream>());
          auto first = co_await pump.next_until(Clock::now() + c.first);
          got_item = std::holds_alternative<std::string>(first);
          const auto start = Clock::now();
          auto second = co_await pump.next_until(start + c.second);
          second_took = Clock::now() - start;
          passed = std::holds_alternative<DeadlinePassed>(second);
        },
        boost::asio::detached);
    io.run_for(10s);
    EXPECT_TRUE(got_item) << c.first.count();
    EXPECT_TRUE(passed) << c.first.count();
    EXPECT_GE(second_took, c.second) << c.first.count();
    EXPECT_LT(second_took, c.second + 2s) << c.first.count();
  }
}

class EmptyStream final : public utils::Stream<std::string> {
 public:
  boost::asio::awaitable<std::optional<std::string>> next() override { co_return std::nullopt; }
};

// The consumer drops the pump as soon as it hears of the end, while the
// reader's task is still on its way out: that task must find whatever it
// still touches alive (the memory checkers tell).
TEST(StreamPump, APumpDroppedAtItsStreamsEndLeavesItsReaderWhole) {
  boost::asio::io_context io;
  bool ended = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        StreamPump<std::string> pump(co_await boost::asio::this_coro::executor, std::make_unique<EmptyStream>());
        ended = std::holds_alternative<StreamEnd>(co_await pump.next_until(Clock::now() + 10s));
      },
      boost::asio::detached);
  io.run_for(10s);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace zq::server::http
