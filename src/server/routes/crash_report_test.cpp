// The crash-report route over loopback: accepted at once, filed in the
// background through a reporter aimed at a loopback code host, the outcome
// only logged.
#include "server/routes/routes_test_fixture.h"

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <thread>

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;

// Swaps the state's crash reporter for one that talks to a local fake host; the tests post reports
// and read the outcome from captured logs and recorded requests.
class CrashReportRoute : public ApiTest {
 protected:
  CrashReportRoute() {
    reporter_ = std::make_shared<utils::CrashIssueReporter>(utils::CrashIssueTarget{host_.base_url(), "o", "r"});
    // Set before the server is built from the state below. The lambda shares ownership of one
    // reporter, so consecutive posts in a test meet the same instance.
    state_->report_crash = [r = reporter_](const utils::CrashReport& report) { return r->report(report); };
    server_.emplace(router(*state_));
  }

  test::HttpReply report(const std::string& error_type) {
    return call("POST", "/api/crash-report",
                nlohmann::json{{"platform", "web"}, {"error_type", error_type}, {"error_message", "boom"}});
  }

  // The reply can arrive before filing ends, so tests poll the log every 10 ms for up to 30 s.
  // True once part has been seen at least the given number of times.
  bool wait_for_log(std::string_view part, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (logs_.count(part) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  test::LogCapture logs_;
  // A GET is answered with an empty list, any other method with a created issue numbered 1.
  test::FakeHttpServer host_{[](const test::FakeRequest& req) {
    if (req.method == "GET") return test::FakeResponse{200, "[]"};
    return test::FakeResponse{201, R"({"number":1})"};
  }};
  std::shared_ptr<utils::CrashIssueReporter> reporter_;
};

TEST_F(CrashReportRoute, WithoutATokenTheReportIsAcceptedAndOnlyLogged) {
  test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", nullptr);
  auto r = report("TypeError");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  // The wait has to come first: an empty request list proves nothing until the task has logged its
  // outcome.
  ASSERT_TRUE(wait_for_log("Crash report to GitHub skipped: GITHUB_CRASH_REPORT_TOKEN not set"));
  EXPECT_TRUE(host_.requests().empty());
}

TEST_F(CrashReportRoute, ReportsAreFiledInTheBackgroundAndRepeatsSuppressed) {
  test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", "secret-token");
  EXPECT_EQ(report("TypeError").status, 200u);
  ASSERT_TRUE(wait_for_log("Crash report submitted to GitHub platform=web error_type=TypeError"));
  const auto requests = host_.requests();
  // Filing one report takes two requests here; the second goes to the issues path built from the
  // "o" and "r" given in the constructor.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/repos/o/r/issues");
  EXPECT_EQ(logs_.count("secret-token"), 0);

  // The repeat is still answered 200; the suppression shows in the log and in the request count
  // staying at 2.
  EXPECT_EQ(report("TypeError").status, 200u);
  ASSERT_TRUE(wait_for_log("Crash report to GitHub skipped: Duplicate crash report suppressed"));
  EXPECT_EQ(host_.requests().size(), 2u);
}

TEST_F(CrashReportRoute, ABodyWithoutItsMessageIsRefusedBeforeAnyTask) {
  test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", "secret-token");
  // Leaves out error_message, and the 422 body has to name that field.
  auto r = call("POST", "/api/crash-report", nlohmann::json{{"platform", "web"}, {"error_type", "E"}});
  EXPECT_EQ(r.status, 422u);
  EXPECT_NE(r.body.find("error_message"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace zq::server::routes::testing
