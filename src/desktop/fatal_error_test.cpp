/*
 * Checks the report's fields and, in a child process that dies, the order of filing and handover.
 */
#include "desktop/fatal_error.h"

#include "utils/values/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace zq::desktop {
namespace {

TEST(FatalError, ReportFields) {
  const auto report = panic_report("uncaught exception: boom");
  EXPECT_EQ(report.platform, "Desktop");
  EXPECT_EQ(report.error_type, kPanicErrorType);
  EXPECT_EQ(report.error_message, "uncaught exception: boom");
  EXPECT_EQ(report.stack_trace, "uncaught exception: boom");
  EXPECT_FALSE(report.sentry_event_id);
  EXPECT_EQ(report.app_version, std::string(utils::kAppVersion));
  EXPECT_EQ(report.os_info, "linux");
}

// The exception leaves a thread's function, so std::terminate runs as in a real crash. The
// expected text holds both lines directly after each other, which proves that the report is filed
// before the older handler aborts the process.
TEST(FatalErrorDeathTest, FilesTheReportThenCallsTheHookBefore) {
  EXPECT_DEATH(
      {
        std::set_terminate([] {
          std::fputs("previous hook\n", stderr);
          std::abort();
        });
        install_fatal_error_hook([](const utils::CrashReport& r) {
          std::fprintf(stderr, "filed: %s\n", r.error_message.c_str());
        });
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "filed: uncaught exception: boom\nprevious hook");
}

}  // namespace
}  // namespace zq::desktop
