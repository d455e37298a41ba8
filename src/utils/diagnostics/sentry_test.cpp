#include "utils/diagnostics/sentry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tests/support/fake_http_server.h"
#include "utils/diagnostics/breadcrumbs.h"

namespace zq::utils::sentry {

namespace {

test::FakeResponse accept_all(const test::FakeRequest&) { return {200, R"({"id":"x"})"}; }

Options options_for(const test::FakeHttpServer& server) {
  return Options{.dsn = "http://publickey@127.0.0.1:" + std::to_string(server.port()) + "/sub/42",
                 .release = "utils@0.9.0",
                 .environment = "production",
                 .crash_dir = std::nullopt};
}

struct Envelope {
  nlohmann::json header, item, event;
};

// Three lines: envelope header, item header, event; the item's length is exact.
Envelope read_envelope(const std::string& body) {
  auto first = body.find('\n');
  auto second = body.find('\n', first + 1);
  Envelope e;
  e.header = nlohmann::json::parse(body.substr(0, first));
  e.item = nlohmann::json::parse(body.substr(first + 1, second - first - 1));
  std::string payload = body.substr(second + 1);
  EXPECT_TRUE(payload.ends_with("\n"));
  payload.pop_back();
  EXPECT_EQ(e.item["length"], payload.size());
  e.event = nlohmann::json::parse(payload);
  return e;
}

}  // namespace

// Runs before the other tests (death tests go first), while no client is
// started. The child is a fresh run of this test ("threadsafe": forking a
// process that has a server thread can deadlock), so it reports what its own
// fake service received on standard error.
TEST(SentryDeathTest, UncaughtExceptionIsSentBeforeTheProcessEnds) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    auto env = read_envelope(r.body);
    const auto& exception = env.event["exception"]["values"][0];
    std::fprintf(stderr, "received [%s] source=%s level=%s frames=%zu\n",
                 env.event["message"]["formatted"].get<std::string>().c_str(),
                 env.event["tags"]["source"].get<std::string>().c_str(), env.event["level"].get<std::string>().c_str(),
                 exception["stacktrace"]["frames"].size());
    return test::FakeResponse{200, R"({"id":"x"})"};
  });
  EXPECT_DEATH(
      {
        init_once(ReportSource::Desktop, options_for(server));
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "received \\[uncaught exception: boom\\] source=desktop level=fatal frames=[1-9]");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(Sentry, BuildDefaultsSendNothingAndNameTheUtilitiesRelease) {
  auto o = build_options();
  EXPECT_EQ(o.dsn, "");
  EXPECT_EQ(o.release, "utils@0.9.0");
  EXPECT_EQ(o.environment, "production");
}

TEST(Sentry, InitOnceStartsOneClientKeepsTheLatestTagAndSendsEnvelopes) {
  EXPECT_FALSE(capture_message("before any client"));
  test::FakeHttpServer first(accept_all), second(accept_all);
  init_once(ReportSource::Backend, options_for(first));
  EXPECT_EQ(scope_tag("source"), "backend");
  init_once(ReportSource::Mcp, options_for(second));
  EXPECT_EQ(scope_tag("source"), "mcp");

  std::optional<std::string> inherited;
  std::thread([&] { inherited = scope_tag("source"); }).join();
  EXPECT_EQ(inherited, "mcp");

  add_breadcrumb(BreadcrumbLevel::warning, "what led to it");
  auto id = capture_message("something failed");
  ASSERT_TRUE(id);
  EXPECT_TRUE(second.requests().empty());
  auto seen = first.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/sub/api/42/envelope/");
  EXPECT_NE(seen[0].header("X-Sentry-Auth").find("sentry_key=publickey"), std::string::npos);
  auto env = read_envelope(seen[0].body);
  EXPECT_EQ(env.header["event_id"], *id);
  EXPECT_EQ(env.item["type"], "event");
  EXPECT_EQ(env.event["event_id"], *id);
  EXPECT_EQ(env.event["level"], "error");
  EXPECT_EQ(env.event["release"], "utils@0.9.0");
  EXPECT_EQ(env.event["environment"], "production");
  EXPECT_EQ(env.event["message"]["formatted"], "something failed");
  EXPECT_EQ(env.event["tags"], nlohmann::json({{"source", "mcp"}}));
  // The caller's stack, newest frame last, then what led to it and the modules.
  const auto& frames = env.event["threads"]["values"][0]["stacktrace"]["frames"];
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.back().value("function", "").find("TestBody"), std::string::npos) << frames.dump(1);
  EXPECT_EQ(env.event["breadcrumbs"]["values"].back()["message"], "what led to it");
  EXPECT_EQ(env.event["breadcrumbs"]["values"].back()["level"], "warning");
  EXPECT_FALSE(env.event["debug_meta"]["images"].empty());
}

}  // namespace zq::utils::sentry
