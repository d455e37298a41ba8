/*
 * Runs the readiness code against a scripted HTTP backend and a fake shell that records created
 * windows, emitted events and evaluated scripts. The polling tests call poll_backend_readiness on
 * the test's own thread and inspect the records once it returns. The keep-alive loop has no end of
 * its own, so it gets a thread and a stop source.
 */
#include "desktop/readiness.h"

#include "desktop/shell/fake_window_shell.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

// Short pauses keep the tests fast; the 3s limit leaves ample room for the handful of polls a
// scripted backend needs.
constexpr ReadinessTiming kQuickReadiness{.limit = 3s, .pause = 10ms, .request = 200ms, .show_delay = 0ms};

TEST(Readiness, StatusReplies) {
  const std::pair<const char*, std::optional<unsigned>> cases[] = {
      {R"({"success":true,"data":{"phase":3,"key":"preparingWorkspace"}})", 3u},
      {R"({"data":{"phase":0}})", 0u},
      {R"({"data":{"phase":-1}})", std::nullopt},
      {R"({"data":{"phase":2.5}})", std::nullopt},
      {R"({"data":{"phase":"5"}})", std::nullopt},
      {R"({"data":5})", std::nullopt},
      {"not json", std::nullopt}};
  for (const auto& [body, phase] : cases) EXPECT_EQ(parse_startup_phase(body), phase) << body;
  // 0 and 9 lie outside the known phases and share the fallback of 5.
  const std::pair<unsigned, unsigned> progress[] = {{0, 5}, {1, 20}, {2, 45}, {3, 65}, {4, 80}, {5, 100}, {9, 5}};
  for (const auto& [phase, percent] : progress) EXPECT_EQ(phase_progress(phase), percent) << phase;
}

TEST(Readiness, ReportsChangedPhasesThenOpensTheMainWindow) {
  std::atomic<int> calls{0};
  test::FakeHttpServer backend([&](const test::FakeRequest&) {
    // Calls 0 and 1 answer phase 0, call 2 broken JSON, calls 3 and 4 phase 2, and later ones
    // phase 5. Phase 0 equals the poller's starting value, the broken reply is skipped and the
    // repeated 2 is dropped, which leaves two events.
    const int n = calls++;
    if (n < 2) return test::api_success(R"({"phase":0})");
    if (n == 2) return test::FakeResponse{.status = 200, .body = "{broken"};
    if (n < 5) return test::api_success(R"({"phase":2})");
    return test::api_success(R"({"phase":5})");
  });
  shell::FakeWindowShell shell;
  // Progress is sent only while a splash window exists, so it has to be there before polling
  // starts.
  ASSERT_TRUE(shell.create_window(shell::test_window("splash", "zelqo://localhost/splash.html")));
  test::LogCapture log;
  poll_backend_readiness(shell, "Zelqo", backend.port(), kQuickReadiness, std::stop_token{});

  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 2u) << "phase 0 is never sent";
  EXPECT_EQ(emitted[0].payload, R"({"phase":2,"progress":45})");
  EXPECT_EQ(emitted[1].payload, R"({"phase":5,"progress":100})");
  EXPECT_EQ(emitted[1].label, "splash");
  EXPECT_EQ(emitted[1].event, "startup-progress");
  EXPECT_EQ(log.count("Backend ready in"), 1);

  const auto main = shell.created().back();
  EXPECT_EQ(main.label, "main");
  const auto address = "http://127.0.0.1:" + std::to_string(backend.port()) + "/api/session?code=";
  EXPECT_TRUE(main.url.starts_with(address)) << main.url;
  // More than 40 characters must follow `code=`, so a link with an empty or very short code fails.
  EXPECT_GT(main.url.size(), address.size() + 40);
  EXPECT_EQ(log.count("?code="), 0) << "the code stays out of the log";
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
  EXPECT_EQ(main.min_width, 800);
  // These are the options at creation; the visibility check further down reads the state after
  // show().
  EXPECT_FALSE(main.visible);
  EXPECT_NE(main.init_script.find("__ZELQO_BACKEND_PORT = " + std::to_string(backend.port()) + ";"),
            std::string::npos);
  EXPECT_EQ(shell.is_visible("main"), true);
  EXPECT_FALSE(shell.has_window("splash"));
}

TEST(Readiness, NoAnswerOpensTheMainWindowAfterTheLimit) {
  shell::FakeWindowShell shell;
  test::LogCapture log;
  auto timing = kQuickReadiness;
  // Nothing listens on the closed port, so the poll runs to its limit; 300ms keeps that wait
  // short.
  timing.limit = 300ms;
  poll_backend_readiness(shell, "Zelqo", test::FakeHttpServer::closed_port(), timing, std::stop_token{});
  EXPECT_EQ(log.count("Backend startup timed out after 30s, creating main window anyway"), 1);
  EXPECT_TRUE(shell.emitted().empty()) << "no splash: nothing sent";
  EXPECT_EQ(shell.is_visible("main"), true);

  shell::FakeWindowShell failing;
  ASSERT_TRUE(failing.create_window(shell::test_window("splash")));
  // Makes the fake refuse the next window with this text, to reach the branch that logs the error
  // and gives up.
  failing.fail["create_window"] = "no display";
  poll_backend_readiness(failing, "Zelqo", test::FakeHttpServer::closed_port(), timing, std::stop_token{});
  EXPECT_EQ(log.count("Failed to create main window: no display"), 1);
  EXPECT_FALSE(failing.has_window("splash")) << "the splash closes anyway";
}

// Walks through three states in turn: no main window, a visible one, a hidden one. Only the last
// may produce a script call.
TEST(Readiness, KeepAliveTouchesOnlyAHiddenMainWindow) {
  shell::FakeWindowShell shell;
  std::stop_source stop;
  std::jthread keeper([&](std::stop_token) { keep_main_window_alive(shell, 20ms, stop.get_token()); });
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shell.evals().empty()) << "no main window";
  ASSERT_TRUE(shell.create_window(shell::test_window("main")));
  // About five periods of 20ms, enough for a wrong call to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shell.evals().empty()) << "visible";
  ASSERT_TRUE(shell.hide("main"));
  // Polls for up to 2s instead of sleeping a fixed time, so a slow machine does not fail the test.
  for (int i = 0; i < 200 && shell.evals().empty(); ++i) std::this_thread::sleep_for(10ms);
  // The loop watches this source, so the join would not return without the request.
  stop.request_stop();
  keeper.join();
  ASSERT_FALSE(shell.evals().empty());
  EXPECT_EQ(shell.evals()[0].second, "void 0");
}

}  // namespace
}  // namespace zq::desktop
