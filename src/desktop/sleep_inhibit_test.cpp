/*
 * Tests the guard by itself and then the monitor on a real database, both with a fake inhibitor
 * that counts locks taken and given back. The monitor runs on its own runtime thread while the
 * test changes one task's row and waits for the counters to follow. Its period is shortened to
 * half a second to keep the waits brief.
 */
#include "desktop/sleep_inhibit.h"

#include "db/query.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "utils/async/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

// Long enough that ending the runtime right after a tick finds no query running.
constexpr auto kMonitorPeriod = 500ms;

// The monitor's thread writes here while the test thread reads, hence the atomic counters and the
// mutex around the reason. The reason is stored even when the lock is refused, which lets a test
// see that it was asked for.
class FakeInhibitor final : public SleepInhibitor {
 public:
  std::atomic<bool> refuse{false};
  std::atomic<int> acquired{0}, released{0};
  std::mutex mu;
  std::string last_reason;

  std::optional<int> acquire(std::string_view reason) override {
    {
      std::lock_guard lock(mu);
      last_reason = reason;
    }
    if (refuse) return std::nullopt;
    // Handles start at 100 and differ for each lock: 100, then 101.
    return 100 + acquired++;
  }
  void release(int) override { ++released; }
};

// Polls for about five seconds, 500 times 10 ms, and looks one last time before giving up.
bool monitor_eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(SleepInhibitGuard, HoldsOneLockUntilDropped) {
  auto inhibitor = std::make_shared<FakeInhibitor>();
  // The length is given explicitly, since a plain literal would end at the NUL and leave only "a".
  EXPECT_FALSE(SleepInhibitGuard::create(inhibitor, std::string("a\0b", 3))) << "a NUL in the reason";
  EXPECT_EQ(inhibitor->acquired, 0);
  {
    auto guard = SleepInhibitGuard::create(inhibitor, "why");
    ASSERT_TRUE(guard);
    auto moved = std::move(*guard);
    guard.reset();
    EXPECT_EQ(inhibitor->released, 0) << "a moved-from guard releases nothing";
  }
  EXPECT_EQ(inhibitor->released, 1);
  inhibitor->refuse = true;
  EXPECT_FALSE(SleepInhibitGuard::create(inhibitor, "why"));
}

class SleepMonitorTest : public test::MigratedDbTest {};

TEST_F(SleepMonitorTest, TakesTheLockWhileTasksAreActiveOrScheduled) {
  auto inhibitor = std::make_shared<FakeInhibitor>();
  inhibitor->refuse = true;
  const auto project = add_project();
  const auto task = add_task(project);
  test::LogCapture log;
  {
    utils::Runtime runtime(1);
    utils::spawn(runtime.executor(), sleep_inhibit_monitor(pool(), inhibitor, kMonitorPeriod), "monitor");
    std::this_thread::sleep_for(kMonitorPeriod * 2);
    EXPECT_EQ(inhibitor->acquired, 0) << "a plain todo task keeps nothing awake";

    // The task's status is unchanged; having a recurrence rule is enough to make it count as
    // scheduled.
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET recurrence_rule = '{}' WHERE id = ?", task));
    EXPECT_TRUE(monitor_eventually([&] {
      std::lock_guard lock(inhibitor->mu);
      return !inhibitor->last_reason.empty();
    })) << "a refused lock is asked for again at the next tick";
    inhibitor->refuse = false;
    ASSERT_TRUE(monitor_eventually([&] { return inhibitor->acquired == 1; }));
    EXPECT_EQ(inhibitor->last_reason, "Zelqo: active or scheduled tasks present");

    // One statement drops the rule and starts the task, so no tick can see it without either.
    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET recurrence_rule = NULL, status = 'inprogress' WHERE id = ?", task));
    // Two periods leave room for at least one more tick, which must not take a second lock.
    std::this_thread::sleep_for(kMonitorPeriod * 2);
    EXPECT_EQ(inhibitor->acquired, 1) << "one lock for as long as work goes on";
    EXPECT_EQ(inhibitor->released, 0);

    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET status = 'done' WHERE id = ?", task));
    ASSERT_TRUE(monitor_eventually([&] { return inhibitor->released == 1; }));
    EXPECT_TRUE(monitor_eventually([&] { return log.count("No active/scheduled tasks, sleep inhibition released") == 1; }));

    ASSERT_TRUE(db::execute(pool(), "UPDATE tasks SET status = 'inreview' WHERE id = ?", task));
    // Just after a tick: no query is in flight until the next one.
    ASSERT_TRUE(monitor_eventually([&] { return inhibitor->acquired == 2; }));
    runtime.stop();
  }
  EXPECT_EQ(inhibitor->released, 2) << "ending the runtime drops the monitor and its lock";
}

}  // namespace
}  // namespace zq::desktop
