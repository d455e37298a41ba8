#include "utils/ready_signal.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "utils/runtime.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

struct Progress {
  std::atomic<bool> started{false}, resumed{false}, destroyed{false};
};

struct SetOnDestroy {
  std::shared_ptr<Progress> progress;
  ~SetOnDestroy() { progress->destroyed = true; }
};

awaitable<void> wait_on(std::shared_ptr<ReadySignal> first, std::shared_ptr<ReadySignal> second,
                        std::shared_ptr<Progress> progress) {
  using namespace boost::asio::experimental::awaitable_operators;
  const SetOnDestroy guard{progress};
  progress->started = true;
  if (second) {
    auto either = first->wait() || second->wait();
    co_await std::move(either);
  } else {
    co_await first->wait();
  }
  progress->resumed = true;
}

// A signal raised by a thread that outlives the runtime (a watcher's, the
// other end of a channel) must not resume a task on the freed runtime: the
// task goes with its runtime, as the runtime's own pending work does.
TEST(ReadySignal, AWaitParkedWhenItsRuntimeGoesIsDroppedWithIt) {
  for (const bool raced : {false, true}) {
    auto first = std::make_shared<ReadySignal>();
    auto second = raced ? std::make_shared<ReadySignal>() : nullptr;
    auto progress = std::make_shared<Progress>();
    {
      Runtime runtime(2);
      spawn(boost::asio::make_strand(runtime.executor()), wait_on(first, second, progress), "waiter");
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!progress->started && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(progress->started);
    }  // the runtime joins its threads: the task is parked by then
    EXPECT_TRUE(progress->destroyed) << "raced " << raced;
    first->raise();
    if (second) second->raise();
    EXPECT_FALSE(progress->resumed) << "raced " << raced;
  }
}

}  // namespace
}  // namespace zq::utils
