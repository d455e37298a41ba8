/*
 * Logs the exception that ended the program, files a report from a helper thread within a time
 * limit, then hands over to the terminate handler installed before. A failure while filing is
 * swallowed so that the handover still happens.
 */
#include "desktop/fatal_error.h"

#include "utils/diagnostics/sentry.h"
#include "utils/values/version.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <future>
#include <thread>

namespace zq::desktop {

namespace {

// Globals, because a terminate handler takes no arguments.
std::terminate_handler g_previous = nullptr;
std::function<void(const utils::CrashReport&)> g_file;

// Filing gets this long; a fatal error on the UI thread freezes the windows meanwhile.
constexpr auto kFilingLimit = std::chrono::seconds(15);

[[noreturn]] void on_fatal_error() {
  // No source location survives std::terminate: the description is the exception itself.
  const auto description = utils::sentry::current_exception_text();
  spdlog::error("PANIC: {}", description);
  auto report = panic_report(description);
  std::packaged_task<void()> filing([&] {
    try {
      if (g_file) g_file(report);
    } catch (...) {
    }
  });
  auto done = filing.get_future();
  // Starting a thread can throw when resources run out.
  try {
    std::thread thread(std::move(filing));
    if (done.wait_for(kFilingLimit) == std::future_status::ready) {
      thread.join();
    } else {
      // Destroying a joinable thread would call std::terminate again. The detached thread may go
      // on using `report`, as this function never returns.
      thread.detach();
    }
  } catch (...) {
  }
  if (g_previous) g_previous();
  std::abort();
}

}  // namespace

utils::CrashReport panic_report(std::string_view description) {
  return {.platform = "Desktop",
          .error_type = std::string(kPanicErrorType),
          .error_message = std::string(description),
          .stack_trace = std::string(description),
          .sentry_event_id = std::nullopt,
          .app_version = std::string(utils::kAppVersion),
          .os_info = "linux"};
}

void install_fatal_error_hook(std::function<void(const utils::CrashReport&)> file) {
  // Stored before the handler is installed, which reads it.
  g_file = std::move(file);
  g_previous = std::set_terminate(on_fatal_error);
}

}  // namespace zq::desktop
