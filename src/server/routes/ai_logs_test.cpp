// The interaction log routes over loopback on a real deployment.
#include "server/routes/routes_test_fixture.h"

#include <regex>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// Adds to the shared API fixture a raw sender for malformed bodies, a row count to check what was
// really stored, and a builder for event bodies.
class AiLogRoutes : public ApiTest {
 protected:
  // Sends the body text exactly as given, so it can be broken JSON. Passing nullopt as
  // content_type leaves the header out altogether, which is a different case from a wrong type.
  test::HttpReply send(std::string_view method, std::string_view target, std::string body,
                       std::optional<std::string> content_type = "application/json") {
    test::HeaderList headers;
    if (content_type) headers.emplace_back("Content-Type", *content_type);
    return test::HttpClient(server_->port()).request(method, target, std::move(headers), std::move(body));
  }
  // Reads the table directly instead of through the list route, so a refused write is checked
  // independently of the routes under test. The result is dereferenced unchecked: the query has to
  // succeed.
  std::int64_t rows() {
    return *db::fetch_one<std::int64_t>(state_->db.pool(), "SELECT count(*) FROM ai_interaction_logs");
  }
  // The defaults give an event that is accepted as long as the category is; tests change one
  // argument to make a single field unacceptable.
  static Json event(const std::string& category, const std::string& status = "ok", const std::string& task = "T") {
    return {{"event_category", category}, {"event_type", "e"}, {"status", status}, {"task_id", task}};
  }
  // Checks that a failure in the store reaches the client as the general message alone, without
  // the database's own text.
  static void expect_internal_error(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 500u) << r.body;
    EXPECT_EQ(json(r)["success"], false);
    EXPECT_EQ(json(r)["message"], "An internal error occurred. Please try again.");
  }
};

TEST_F(AiLogRoutes, OneEventIsStoredWithTheTableDefaults) {
  // Only the two required fields are sent, so every other value in the reply was filled in by the
  // server side.
  auto r = call("POST", "/api/ai-logs", Json{{"event_category", "prompt"}, {"event_type", "user_prompt"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto data = json(r)["data"];
  EXPECT_EQ(data["status"], "ok");
  // metadata is a string holding JSON text, not a nested object, hence the comparison with "{}" in
  // quotes.
  EXPECT_EQ(data["metadata"], "{}");
  EXPECT_TRUE(data["direction"].is_null());
  EXPECT_TRUE(data["duration_ms"].is_null());
  // regex_match must cover the whole string: exactly 32 lowercase hex digits, with no dashes.
  EXPECT_TRUE(std::regex_match(data["id"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(data["created_at"].is_string());
  EXPECT_EQ(json(r)["message"], nullptr);

  // "other" parses as a string and so passes the body check, but the store refuses the category.
  // The count stays at 1, the row from the first call.
  expect_internal_error(call("POST", "/api/ai-logs", event("other")));
  EXPECT_EQ(rows(), 1);
}

TEST_F(AiLogRoutes, BodiesThatDoNotFitAreRefusedOutsideTheEnvelope) {
  // One refused request: what to send, the status wanted, and the text the reply must begin with.
  // The statuses separate a wrong or absent content type (415), text that is not JSON (400) and
  // JSON of the wrong shape (422). The first case has a valid body, so its 415 can come from the
  // type alone.
  struct Case {
    std::string target;
    std::string body;
    std::optional<std::string> content_type;
    unsigned status;
    std::string begins;
  } cases[] = {
      {"/api/ai-logs", R"({"event_category":"prompt","event_type":"e"})", "text/plain", 415,
       "Expected request with `Content-Type: application/json`"},
      {"/api/ai-logs/batch", "[]", std::nullopt, 415, "Expected request with `Content-Type: application/json`"},
      {"/api/ai-logs", "{", "application/json", 400, "Failed to parse the request body as JSON"},
      {"/api/ai-logs", R"({"event_category":"prompt"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `event_type`"},
      {"/api/ai-logs", R"({"event_category":"prompt","event_type":"e","metadata":{"a":1}})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: metadata"},
      {"/api/ai-logs/batch", R"({"event_category":"prompt","event_type":"e"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type"},
      {"/api/ai-logs/batch", R"([{"event_category":"prompt","event_type":"e"},{"event_type":"e"}])",
       "application/json", 422, "Failed to deserialize the JSON body into the target type: [1]"},
  };
  for (const auto& c : cases) {
    auto r = send("POST", c.target, c.body, c.content_type);
    EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message may vary.
    EXPECT_EQ(r.body.rfind(c.begins, 0), 0u) << r.body;
  }
  // The last case holds a valid first event and a bad second one, reported as [1]. No row may
  // remain, so the whole array has to parse before anything is stored.
  EXPECT_EQ(rows(), 0);
}

TEST_F(AiLogRoutes, ABatchIsStoredWholeOrNotAtAll) {
  // An empty batch is a success that stores 0 rows, not an error.
  EXPECT_EQ(json(call("POST", "/api/ai-logs/batch", Json::array()))["data"], 0);
  // The bad event sits in the middle: the first "hook" is acceptable by itself, so a count of 0
  // shows that it was undone together with the refused "warning" one.
  expect_internal_error(
      call("POST", "/api/ai-logs/batch", Json::array({event("hook"), event("hook", "warning"), event("hook")})));
  EXPECT_EQ(rows(), 0);
  auto r = call("POST", "/api/ai-logs/batch", Json::array({event("hook"), event("prompt"), event("agent")}));
  EXPECT_EQ(json(r)["data"], 3) << r.body;
  EXPECT_EQ(rows(), 3);
}

TEST_F(AiLogRoutes, ListingTracingAndCounting) {
  // The rows are inserted out of time order, b at second 00, a at 01 and c at 02, so that neither
  // sort order below can pass by following insertion order.
  sql("INSERT INTO ai_interaction_logs (task_id, event_category, event_type, status, trace_id, created_at) VALUES"
      " ('X', 'tool_call', 'a', 'error', 'tr', '2026-03-01 10:00:01.000'),"
      " ('X', 'agent', 'b', 'ok', 'tr', '2026-03-01 10:00:00.000'),"
      " ('Y', 'hook', 'c', 'ok', NULL, '2026-03-01 10:00:02.000')");
  auto list = json(call("GET", "/api/ai-logs"))["data"];
  ASSERT_EQ(list.size(), 3u);
  // The list runs newest first, c, a, b, the opposite of the trace route.
  EXPECT_EQ(list[0]["event_type"], "c");
  // Filters combine with AND: X has two rows but just one with status error. The unknown key is
  // ignored rather than refused.
  EXPECT_EQ(json(call("GET", "/api/ai-logs?task_id=X&status=error&unknown=1"))["data"].size(), 1u);
  // From c, a, b the offset skips c and the limit keeps a.
  EXPECT_EQ(json(call("GET", "/api/ai-logs?limit=1&offset=1"))["data"][0]["event_type"], "a");

  auto trace = json(call("GET", "/api/ai-logs/trace/tr"))["data"];
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0]["event_type"], "b");  // oldest first
  auto unknown = call("GET", "/api/ai-logs/trace/no%20such");
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_EQ(json(unknown)["data"], Json::array());
  // %FF decodes to a byte that is not valid UTF-8, so the path value is refused before any lookup.
  EXPECT_EQ(call("GET", "/api/ai-logs/trace/%FF").status, 400u);

  auto stats = json(call("GET", "/api/ai-logs/stats?task_id=X&other=1"))["data"];
  // The 'agent' row counts in the total but has no counter of its own, so the counters need not
  // add up to total_count. The average is null, not 0, because neither row has a duration.
  EXPECT_EQ(stats, (Json{{"total_count", 2}, {"hook_count", 0}, {"prompt_count", 0}, {"tool_call_count", 1},
                         {"skill_count", 0}, {"message_count", 0}, {"error_count", 1}, {"avg_duration_ms", nullptr}}));
  EXPECT_EQ(json(call("GET", "/api/ai-logs/stats"))["data"]["total_count"], 3);
}

TEST_F(AiLogRoutes, QueryStringsThatDoNotFitAreRefused) {
  sql("INSERT INTO ai_interaction_logs (event_category, event_type) VALUES ('hook', 'e')");
  for (const char* target : {"/api/ai-logs?limit=abc", "/api/ai-logs?offset=1.5", "/api/ai-logs?task_id=a&task_id=b",
                             "/api/ai-logs/cleanup"}) {
    // The cleanup path is registered for DELETE alone; a GET would answer 405 and never reach the
    // query parsing tested here.
    const auto method = std::string_view(target).starts_with("/api/ai-logs/cleanup") ? "DELETE" : "GET";
    auto r = call(method, target);
    EXPECT_EQ(r.status, 400u) << target;
    EXPECT_EQ(r.body.rfind("Failed to deserialize query string", 0), 0u) << r.body;
  }
  // The row inserted at the start is still there, so the cleanup request without a bound deleted
  // nothing.
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(json(call("DELETE", "/api/ai-logs/cleanup?before="))["data"], 0);
  // Times compare as text, and any present-day date sorts below "9999-01-01", so the one row goes.
  EXPECT_EQ(json(call("DELETE", "/api/ai-logs/cleanup?before=9999-01-01"))["data"], 1);
  EXPECT_EQ(rows(), 0);
}

TEST_F(AiLogRoutes, OtherMethodsAreNotAllowed) {
  // Each path exists under another method, so the router must answer 405 and not 404.
  for (const char* target : {"/api/ai-logs", "/api/ai-logs/stats", "/api/ai-logs/trace/t", "/api/ai-logs/batch",
                             "/api/ai-logs/cleanup"})
    EXPECT_EQ(call("PUT", target).status, 405u) << target;
}

}  // namespace
}  // namespace zq::server::routes::testing
