#include "utils/async/runtime.h"

#include "utils/async/runtime_lanes.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Installs, downloads and language-model runs hold their threads for minutes:
// however many of them run (more than their pool's threads here, the rest
// queued), the blocking calls every route's database work makes still run.
TEST(Runtime, LongWorkNeverHoldsTheThreadsOfBlockingCalls) {
  Runtime runtime(2);
  std::atomic<bool> release{false};
  std::atomic<int> long_running{0};
  const int long_jobs = 4 * static_cast<int>(std::max(8u, std::thread::hardware_concurrency() * 2));
  std::vector<std::future<void>> held;
  for (int i = 0; i < long_jobs; ++i)
    held.push_back(asio::co_spawn(runtime.executor(),
                                  run_long_blocking([&] {
                                    ++long_running;
                                    spin(std::stop_token(), release);
                                  }),
                                  asio::use_future));
  ASSERT_TRUE(work_begun());
  auto call = asio::co_spawn(runtime.executor(), run_blocking([] { return 42; }), asio::use_future);
  const auto answered = call.wait_for(60s);
  const int busy = long_running;
  release = true;
  ASSERT_EQ(answered, std::future_status::ready) << "a blocking call waited behind long work";
  EXPECT_EQ(call.get(), 42);
  EXPECT_GT(busy, 0);
  EXPECT_LT(busy, long_jobs) << "the long work's pool is bounded";
  for (auto& h : held) EXPECT_EQ(h.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(wait_blocking_idle(60s));
}

// Work handed to the blocking pool whose runtime ends while it runs: the
// runtime's end waits for the work's hand-off (the context's BlockingHandoffs
// service), and the hand-off then destroys the waiting task with the dead
// runtime's other work instead of resuming it there. The work reads and
// writes its caller's frame to the end, so a frame gone too early, or a
// resumption onto freed memory, is an AddressSanitizer failure.
TEST(Runtime, BlockingWorkWhoseRuntimeEndsIsNotResumedOntoIt) {
  std::atomic<bool> release{false};
  std::atomic<bool> work_ended{false};
  std::atomic<bool> resumed{false};
  std::atomic<bool> frame_gone{false};
  struct Frame {
    std::atomic<bool>* gone;
    ~Frame() { *gone = true; }
  };
  auto task = [&]() -> awaitable<void> {
    Frame frame{&frame_gone};
    std::string written;
    auto working = run_blocking([&] {
      spin(std::stop_token(), release);
      written = "the caller's frame is still there";
      work_ended = true;
    });
    co_await std::move(working);
    resumed = true;
  };
  auto runtime = std::make_unique<Runtime>(2);
  spawn(runtime->executor(), task(), "blocking work outliving its runtime");
  ASSERT_TRUE(work_begun());
  std::thread releaser([&release] {
    std::this_thread::sleep_for(300ms);
    release = true;
  });
  const auto ending = std::chrono::steady_clock::now();
  runtime.reset();
  const auto waited = std::chrono::steady_clock::now() - ending;
  releaser.join();
  EXPECT_TRUE(work_ended) << "the runtime's end waited for the work";
  EXPECT_GE(waited, 200ms);
  EXPECT_FALSE(resumed) << "the task was resumed onto its ended runtime";
  EXPECT_TRUE(frame_gone) << "the task went with its runtime";
  EXPECT_TRUE(wait_blocking_idle(60s));
}

// The same for a runtime that ends while its task is parked on work that
// resumes on a strand of it, as every task of a task group is.
TEST(Runtime, BlockingWorkOfAStrandTaskWhoseRuntimeEndsIsNotResumedOntoIt) {
  std::atomic<bool> release{false};
  std::atomic<bool> resumed{false};
  auto task = [&]() -> awaitable<void> {
    auto working = run_blocking([&] { spin(std::stop_token(), release); });
    co_await std::move(working);
    resumed = true;
  };
  auto runtime = std::make_unique<Runtime>(2);
  spawn(asio::make_strand(runtime->executor()), task(), "strand task outliving its runtime");
  ASSERT_TRUE(work_begun());
  std::thread releaser([&release] {
    std::this_thread::sleep_for(100ms);
    release = true;
  });
  runtime.reset();
  releaser.join();
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(wait_blocking_idle(60s));
}

// A step that holds its lane's thread (a synchronous wait) does not hold
// back the lane's other work while the lane has connections: the watchdog
// lends it a thread.
TEST(RuntimeLanes, AStepThatHoldsALaneLeavesItsOtherWorkRunning) {
  Runtime runtime(1);
  const auto lane = next_io_lane(runtime.executor());
  ASSERT_NE(lane.connections, nullptr) << "a runtime's executor finds its lanes";
  LaneConnection open(lane);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> holding;
  asio::post(asio::make_strand(lane.executor), [&holding, released] {
    holding.set_value();
    released.wait_for(60s);
  });
  ASSERT_EQ(holding.get_future().wait_for(60s), std::future_status::ready);
  std::promise<void> other;
  asio::post(asio::make_strand(lane.executor), [&other] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(30s), std::future_status::ready) << "the other work ran while the lane was held";
  release.set_value();
}

TEST(RuntimeLanes, AnExecutorOfNoRuntimeIsItsOwnLane) {
  asio::io_context io;
  const Executor ex = io.get_executor();
  const auto lane = next_io_lane(ex);
  EXPECT_EQ(lane.executor, ex);
  EXPECT_EQ(lane.connections, nullptr);
}

}  // namespace
}  // namespace zq::utils
