#include "task_tool_server/assistant_mode.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::task_tool_server {
namespace {

std::string bootstrap(const std::string& base) {
  auto id = utils::block_on(bootstrap_assistant_id(base));
  return id ? "id " + *id : id.error();
}

TEST(AssistantBootstrap, RetriesUntilAnIdArrives) {
  test::LogCapture log;
  std::atomic<int> calls{0};
  test::FakeHttpServer api([&](const test::FakeRequest&) {
    switch (++calls) {
      case 1: return test::FakeResponse{502, "<html>starting</html>", "text/html"};
      default: return test::FakeResponse{500, R"({"data":{"assistant_id":"a-1"}})"};
    }
  });
  EXPECT_EQ(bootstrap(api.base_url()), "id a-1");
  EXPECT_EQ(calls, 2);
  EXPECT_NE(log.text().find("[MCP] Auto-fetched assistant_id on attempt 2"), std::string::npos);
  EXPECT_EQ(log.text().find("Bootstrap attempt"), std::string::npos);
  auto seen = api.requests();
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/ai-agent/zelqo/bootstrap");
  EXPECT_EQ(seen[0].body, "");

  test::FakeHttpServer numbers([](const test::FakeRequest&) {
    return test::FakeResponse{200, R"({"success":true,"data":{"assistant_id":7}})"};
  });
  // A base given with a trailing "/" still reaches the route.
  EXPECT_EQ(bootstrap(numbers.base_url() + "/"),
            "Failed to fetch assistant_id after 3 attempts: Bootstrap response missing data.assistant_id");
  ASSERT_EQ(numbers.requests().size(), 3u);
  EXPECT_EQ(numbers.requests()[0].target, "/api/ai-agent/zelqo/bootstrap");
}

TEST(AssistantBootstrap, DownForTheWholeStep) {
  test::LogCapture log;
  const std::string base = "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port());
  EXPECT_EQ(bootstrap(base), "Failed to fetch assistant_id after 3 attempts: Failed to call bootstrap endpoint: "
                             "error sending request for url (" + base + "/api/ai-agent/zelqo/bootstrap)");
  for (int attempt = 1; attempt <= 3; ++attempt)
    EXPECT_NE(log.text().find("[MCP] Bootstrap attempt " + std::to_string(attempt) + "/3 failed: "),
              std::string::npos);
}

TEST(AssistantMode, GivenIdsAreTakenAsTheyAre) {
  test::ScopedEnv assistant("ZELQO_ASSISTANT_ID", "");
  test::ScopedEnv execution("ZELQO_EXECUTION_ID", nullptr);
  auto server = utils::block_on(start_assistant_mode("http://127.0.0.1:1"));
  ASSERT_TRUE(server);
  EXPECT_EQ((*server)->assistant_id(), "");
  EXPECT_EQ((*server)->execution_id(), std::nullopt);
  EXPECT_EQ((*server)->tools().size(), 44u);
}

}  // namespace
}  // namespace zq::task_tool_server
