// The desktop's fatal-error hook: an uncaught exception (std::terminate) is
// logged as "PANIC: …", filed as a crash report on the code host, then passed
// to the hook installed before (the crash-report client's). Installed once by
// the process entry after crash reporting started.
#pragma once

#include "utils/diagnostics/crash_report.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zq::desktop {

inline constexpr std::string_view kPanicErrorType = "DesktopPanic";

// The report of one fatal error, as the hook files it.
utils::CrashReport panic_report(std::string_view description);

// Installs the hook, keeping the current terminate handler to call after it.
// `file` files a report (report_to_github by default); its result is ignored.
void install_fatal_error_hook(
    std::function<void(const utils::CrashReport&)> file = [](const utils::CrashReport& r) {
      (void)utils::report_to_github(r);
    });

}  // namespace zq::desktop
