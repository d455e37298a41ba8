#include "utils/task_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/support/test_runtime.h"
#include "utils/latch.h"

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

}  // namespace
}  // namespace zq::utils
