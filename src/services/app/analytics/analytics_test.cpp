/*
 * Runs the analytics service against a local fake HTTP server and judges it by the requests that
 * server recorded and by the captured log. Because track_event returns before the send has
 * finished, the tests poll for a log line or an arrival before they check the rest. The shutdown
 * test also holds back a reply to keep an event in flight.
 */
#include "services/app/analytics/analytics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace zq::services::analytics {
namespace {

using J = nlohmann::ordered_json;

// Waits (up to ten seconds) for a detached send to have left its trace.
bool eventually(const std::function<bool()>& done) {
  // 1000 rounds of 10 ms make up the ten seconds; the call after the loop still catches a result
  // that came during the last sleep.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

bool logged(const test::LogCapture& log, const std::string& part) {
  return log.text().find(part) != std::string::npos;
}

TEST(Analytics, ConfiguredOnlyByBothVariables) {
  // A null pointer means the variable is unset, as opposed to empty text, which counts as set. The
  // byte 0xFF is never valid in UTF-8.
  struct Case {
    const char* key;
    const char* endpoint;
    bool configured;
  } cases[] = {
      {"phc_k", "https://a.example", true},
      {"", "", true},  // set, even if empty
      {"phc_k", nullptr, false},
      {nullptr, "https://a.example", false},
      {"phc_\xff", "https://a.example", false},
  };
  for (const auto& c : cases) {
    test::ScopedEnv key("POSTHOG_API_KEY", c.key), endpoint("POSTHOG_API_ENDPOINT", c.endpoint);
    auto config = AnalyticsConfig::from_env();
    EXPECT_EQ(config.has_value(), c.configured) << (c.key ? c.key : "<unset>");
    // The guard also keeps the null endpoint of an unconfigured row from being compared.
    if (config) {
      EXPECT_EQ(config->endpoint, c.endpoint);
    }
  }
}

TEST(Analytics, SendsEachEventAsOnePostToTheCaptureAddress) {
  test::FakeHttpServer server([](const test::FakeRequest&) { return test::FakeResponse{200, "{\"status\":1}"}; });
  utils::Runtime runtime(2);
  // The base address ends in two extra slashes, yet the target expected below is plain
  // "/capture/", so they must not reach the request.
  AnalyticsService service({"phc_secret_key", server.base_url() + "//"}, runtime.executor());
  test::LogCapture log;
  const J properties = J::parse(R"({"task_id":"t1"})");
  service.track_event("npm_user_0123456789abcdef", "task_created", &properties);
  // The success line is written only after the response came back, so the request has been
  // recorded by then.
  ASSERT_TRUE(eventually([&] { return logged(log, "Event 'task_created' sent successfully"); })) << log.text();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/capture/");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  const J body = J::parse(requests[0].body);
  EXPECT_EQ(body["api_key"], "phc_secret_key");
  EXPECT_EQ(body["distinct_id"], "npm_user_0123456789abcdef");
  EXPECT_EQ(body["properties"]["task_id"], "t1");
  // The key belongs in the body but must not show up anywhere in the log.
  EXPECT_EQ(log.text().find("phc_secret_key"), std::string::npos);
}

// The sending tasks are the service's: its end waits for an event in flight,
// and no copy sends anything after it.
TEST(Analytics, TheEndWaitsForAnEventInFlightAndNoCopySendsAfterIt) {
  std::atomic<bool> arrived{false};
  std::promise<void> release;
  // A shared_future can be copied into the handler and waited on by more than one call; a plain
  // future cannot be copied.
  auto released = release.get_future().share();
  test::FakeHttpServer server([&arrived, released](const test::FakeRequest&) {
    arrived = true;
    released.wait();
    return test::FakeResponse{200, "{}"};
  });
  utils::Runtime runtime(2);
  AnalyticsService service({"k", server.base_url()}, runtime.executor());
  const AnalyticsService copy = service;
  test::LogCapture log;
  service.track_event("u", "slow");
  // Without this wait the shutdown could begin before the request had reached the server, and
  // nothing would be in flight to wait for.
  ASSERT_TRUE(eventually([&] { return arrived.load(); }));
  // The event was started through `service`; counting it through `copy` shows that both use the
  // same group.
  EXPECT_EQ(copy.sending(), 1u);
  // This thread blocks in the shutdown below, so another one has to let the reply go. The 200 ms
  // delay is far below the 30 second limit, so the wait should end by completion and not by
  // timeout.
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
  });
  utils::block_on(copy.shutdown(std::chrono::seconds(30)));
  releaser.join();
  EXPECT_TRUE(logged(log, "Event 'slow' sent successfully")) << "the end waited for the send: " << log.text();
  EXPECT_EQ(service.sending(), 0u);

  // The shutdown went through `copy`, so this shows that the original is stopped as well.
  service.track_event("u", "late");
  EXPECT_EQ(service.sending(), 0u);
  // Gives a request sent by mistake time to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Analytics, FailedSendsOnlyReachTheLog) {
  test::FakeHttpServer failing([](const test::FakeRequest&) { return test::FakeResponse{500, ""}; });
  utils::Runtime runtime(2);
  test::LogCapture log;
  // The service is a temporary that is gone at the end of this statement; the test still expects
  // its send to finish and log.
  AnalyticsService({"k", failing.base_url()}, runtime.executor()).track_event("u", "pr_created");
  ASSERT_TRUE(eventually([&] { return logged(log, "Failed to send event."); })) << log.text();
  EXPECT_EQ(log.lines().back().level, spdlog::level::err);
  // The fake reply has an empty body, so the message ends right after "Response: ".
  EXPECT_EQ(log.lines().back().message, "Failed to send event. Status: 500 Internal Server Error. Response: ");

  std::string closed;
  {
    // Leaving the block destroys this server while its address is kept, so the next send gets no
    // response at all and takes the other error branch.
    test::FakeHttpServer gone([](const test::FakeRequest&) { return test::FakeResponse{}; });
    closed = gone.base_url();
  }
  AnalyticsService({"k", closed}, runtime.executor()).track_event("u", "task_deleted");
  ASSERT_TRUE(eventually([&] { return logged(log, "Error sending event 'task_deleted': "); })) << log.text();
}

TEST(Analytics, GateSendsOnlyWhileTheSwitchIsOnAndTheServiceExists) {
  test::FakeHttpServer server([](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; });
  utils::Runtime runtime(2);
  AnalyticsService service({"k", server.base_url()}, runtime.executor());
  config::Config off = config::Config::defaults();
  off.analytics_enabled = false;
  config::SharedConfig settings(off);
  test::LogCapture log;

  // Three calls that must send nothing: switch off with a service, switch off without one, and
  // switch on without one.
  track_if_analytics_allowed(settings, &service, "u", "project_created");
  track_if_analytics_allowed(settings, nullptr, "u", "project_deleted");
  config::Config on = off;
  on.analytics_enabled = true;
  track_if_analytics_allowed(config::SharedConfig(on), nullptr, "u", "project_deleted");
  // Changes the same settings object that blocked the first call, which shows that the gate does
  // not remember the earlier value.
  settings.replace(on);
  track_if_analytics_allowed(settings, &service, "u", "task_created");

  ASSERT_TRUE(eventually([&] { return logged(log, "Event 'task_created' sent successfully"); })) << log.text();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "nothing was sent while the switch was off or without a service";
  EXPECT_EQ(J::parse(requests[0].body)["event"], "task_created");
  // The single line is the success message of the one event that was sent.
  EXPECT_EQ(log.lines().size(), 1u) << "a dropped event is not logged: " << log.text();
}

}  // namespace
}  // namespace zq::services::analytics
