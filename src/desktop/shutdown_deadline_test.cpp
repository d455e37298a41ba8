/*
 * Checks both outcomes: a shutdown destroyed in time leaves the process alive, and one that
 * overruns exits with status 1.
 */
#include "desktop/shutdown_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

TEST(ShutdownDeadline, EndsAShutdownThatOverrunsAndSparesOneThatFinishes) {
  {
    ShutdownDeadline finished(20ms);
    finished.arm();
  }
  std::this_thread::sleep_for(100ms);  // still alive: the deadline was disarmed

  const std::string style = GTEST_FLAG_GET(death_test_style);
  // This style runs the death test in a freshly executed process rather than continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShutdownDeadline stuck(100ms);
        stuck.arm();
        std::this_thread::sleep_for(30s);  // work that does not end
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace zq::desktop
