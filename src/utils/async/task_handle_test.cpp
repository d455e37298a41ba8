#include "utils/async/task_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/test_runtime.h"
#include "utils/async/latch.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

awaitable<void> until_open(std::shared_ptr<Latch> gate) { co_await gate->wait(); }

TEST(TaskHandle, WaitForTellsAnEndedTaskFromOneStillRunning) {
  auto gate = std::make_shared<Latch>();
  auto task = TaskHandle::spawn(test::test_runtime().executor(), until_open(gate), "gated");
  EXPECT_FALSE(block_on(task.wait_for(20ms)));
  EXPECT_FALSE(task.is_finished()) << "a wait that ran out leaves the task running";
  gate->open();
  EXPECT_TRUE(block_on(task.wait_for(30s)));
  EXPECT_TRUE(block_on(task.wait_for(0ms)));
}

// The task ends on the test runtime just as the wait's timer fires on
// block_on's own io_context, which is destroyed as soon as the wait returns:
// nothing may still be posting into it then (AddressSanitizer watches).
TEST(TaskHandle, AWaitRacingTheTasksEndLeavesNothingInItsRuntime) {
  for (int i = 0; i < 200; ++i) {
    auto gate = std::make_shared<Latch>();
    auto task = TaskHandle::spawn(test::test_runtime().executor(), until_open(gate), "gated");
    std::thread opener([gate, i] {
      std::this_thread::sleep_for(std::chrono::microseconds(500 + 10 * (i % 100)));
      gate->open();
    });
    (void)block_on(task.wait_for(1ms));
    opener.join();
    EXPECT_TRUE(block_on(task.wait_for(30s)));
  }
}

}  // namespace
}  // namespace zq::utils
