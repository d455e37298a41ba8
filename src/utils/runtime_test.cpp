#include "utils/runtime.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zq::utils {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Waits, generously, until blocking work has begun.
bool work_begun() {
  for (int i = 0; i < 3000; ++i) {
    if (!wait_blocking_idle(0ms)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Spins until stopped or released; reports whether the token stopped it.
bool spin(const std::stop_token& stop, const std::atomic<bool>& release) {
  for (int i = 0; i < 1000 && !release; ++i) {
    if (stop.stop_requested()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Runtime, CancellingTheCallerStopsStoppableBlockingWork) {
  Runtime runtime(2);
  auto strand = asio::make_strand(runtime.executor());
  asio::cancellation_signal cancel;
  std::atomic<bool> release{false};
  auto task = [&]() -> awaitable<bool> {
    co_return co_await run_blocking_stoppable([&](std::stop_token stop) { return spin(stop, release); });
  };
  auto done = asio::co_spawn(strand, task(), asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  ASSERT_TRUE(work_begun());
  asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(done.get()) << "the work saw its token stopped";
  EXPECT_TRUE(wait_blocking_idle(60s));
}

TEST(Runtime, PlainBlockingWorkIsWaitedForAndCounted) {
  Runtime runtime(2);
  asio::cancellation_signal cancel;
  std::atomic<bool> release{false};
  auto strand = asio::make_strand(runtime.executor());
  auto task = [&]() -> awaitable<bool> {
    co_return co_await run_blocking([&] { return spin(std::stop_token(), release); });
  };
  auto done = asio::co_spawn(strand, task(), asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  ASSERT_TRUE(work_begun());
  asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
  EXPECT_FALSE(wait_blocking_idle(200ms)) << "a cancelled caller still waits for its work";
  release = true;
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(wait_blocking_idle(60s));
}

}  // namespace
}  // namespace zq::utils
