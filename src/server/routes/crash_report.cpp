/*
 * Accepts a crash report and answers before it has been filed. The handler parses the body, spawns
 * the filing coroutine in the background and replies; that coroutine calls the reporter through
 * blocking() and logs how it went.
 */
#include "server/routes/crash_report.h"

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "utils/async/runtime.h"

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::crash_report {

using boost::asio::awaitable;

namespace {

// Runs to its end whether or not anyone still listens; nothing awaits it.
awaitable<void> file_report(CrashReporter reporter, utils::CrashReport report) {
  auto op = blocking([&] { return reporter(report); });
  auto filed = co_await std::move(op);
  if (filed)
    spdlog::info("Crash report submitted to GitHub platform={} error_type={}", report.platform, report.error_type);
  else
    spdlog::debug("Crash report to GitHub skipped: {}", filed.error());
}

awaitable<http::Response> create_crash_report(const AppState& state, http::Request& req) {
  auto report = http::json_body<utils::CrashReport>(req);
  if (!report) co_return std::move(report.error());
  auto executor = co_await boost::asio::this_coro::executor;
  // The task gets its own reporter and report, since this handler returns without waiting for it.
  // A body that fails to parse has already returned above, so no task starts for it.
  state.background->spawn(executor, file_report(state.report_crash, std::move(*report)), "crash report");
  co_return http::Response::json(200, R"({"ok":true})");
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.post("/crash-report", bind<create_crash_report>(state));
  return r;
}

}  // namespace zq::server::routes::crash_report
