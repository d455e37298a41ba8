/*
 * Tests the routes for assistants, manual runs, memories and approvals by sending requests and
 * then checking replies and table counts. Bodies that do not fit are refused with 415, 400 or 422
 * before anything is written, while an unknown id in a read or change mostly answers 200 with
 * null, zero or an empty list. Manual runs go through the dispatcher held in the application
 * state; the test swaps it, and each swap needs a new router and server. Memories and approvals
 * are reached by id, with the path's assistant deciding who owns a memory.
 */
#include "server/routes/ai_agent_routes_fixture.h"
#include "services/assistant/ai_agent/agent_dispatch.h"

#include <functional>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// The whole reply for a row that was not found, compared as text, so the status 200, the key order
// and the explicit nulls are all part of what clients see.
constexpr const char* kAiAgentNull = R"({"success":true,"data":null,"error_data":null,"message":null})";
// The fixed text sent with a 500 in place of the actual cause.
constexpr const char* kAiAgentInternal = "An internal error occurred. Please try again.";

// The helpers create rows through the routes, so what they store has passed the same checks and
// defaults as a client's request.
class AiAgentRoutes : public AiAgentApiTest {
 protected:
  // Returns the new id. Names need not be unique: tests call this twice with the default body to
  // get two assistants.
  std::string assistant(Json body = {{"name", "a"}}) {
    auto r = call("POST", "/api/ai-agent/assistants", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return Json::parse(r.body)["data"]["id"];
  }
  // The owner comes from the path; `body` needs at least a key and a value.
  std::string memory(const std::string& assistant_id, Json body) {
    auto r = call("POST", "/api/ai-agent/assistants/" + assistant_id + "/memories", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return Json::parse(r.body)["data"]["id"];
  }
  // The name is pasted into the SQL text, so pass table names written in the test only.
  std::int64_t count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
};

TEST_F(AiAgentRoutes, AssistantsAreMadeReadChangedAndDeletedAndUnknownIdsAnswerNullOrZero) {
  const std::string id = assistant();
  const auto made = data("GET", "/api/ai-agent/assistants/" + id);
  // The request gave only a name; the executor and the enabled flag are defaults.
  EXPECT_EQ(made["executor_profile_id"], "CLAUDE_CODE");
  EXPECT_EQ(made["enabled"], true);
  EXPECT_EQ(data("GET", "/api/ai-agent/assistants").size(), 1u);

  // A change carries only the fields to be replaced: the name, which is not sent, keeps its value.
  const auto changed = data("PUT", "/api/ai-agent/assistants/" + id, Json{{"enabled", false}});
  EXPECT_EQ(changed["enabled"], false);
  EXPECT_EQ(changed["name"], "a");

  for (const auto& [method, body] : std::vector<std::pair<std::string, std::optional<Json>>>{
           {"GET", std::nullopt}, {"PUT", Json{{"name", "x"}}}}) {
    // Neither reading nor changing an unknown assistant is an error; both answer 200 with null
    // data, and the PUT does not create one.
    auto r = call(method, "/api/ai-agent/assistants/no-such-assistant", body);
    EXPECT_EQ(r.status, 200u) << method;
    EXPECT_EQ(r.body, kAiAgentNull) << method;
  }
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/no-such-assistant"), 0);
  // The executions of an unknown assistant are an empty list, the same answer as for one that
  // never ran.
  EXPECT_EQ(data("GET", "/api/ai-agent/assistants/no-such-assistant/executions"), Json::array());
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + id), 1);
  EXPECT_EQ(data("GET", "/api/ai-agent/assistants"), Json::array());
  EXPECT_EQ(call("PATCH", "/api/ai-agent/assistants/" + id, Json::object()).status, 405u);
}

TEST_F(AiAgentRoutes, BodiesThatDoNotFitAreRefusedBeforeTheHandler) {
  const std::string id = assistant();
  const std::string memories = "/api/ai-agent/assistants/" + id + "/memories";
  // One request and the refusal it must get. The cases follow the order of the checks: no content
  // type gives 415, text that is not JSON gives 400, and JSON of the wrong shape gives 422.
  struct Case {
    std::string method;
    std::string target;
    // Empty means that no header is sent at all.
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    // A part of the reply's text, not the whole, so the wording around it may change.
    std::string text;
  } cases[] = {
      {"POST", "/api/ai-agent/assistants", std::nullopt, R"({"name":"n"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"PUT", "/api/ai-agent/assistants/" + id, "application/json", "{", 400,
       "Failed to parse the request body as JSON"},
      {"POST", "/api/ai-agent/assistants", "application/json", R"({"goal":"g"})", 422, "missing field `name`"},
      {"POST", "/api/ai-agent/assistants", "application/json", R"(["n"])", 422,
       "expected struct CreateAiAssistant with 8 elements"},
      {"POST", memories, "application/json", R"({"key":"k"})", 422, "missing field `value`"},
      {"POST", memories, "application/json", R"({"key":"k","value":"v","entities":[]})", 422, "entities"},
      {"POST", "/api/ai-agent/approvals", "application/json",
       Json{{"assistant_id", id}, {"action_type", "t"}}.dump(), 422, "missing field `action_summary`"},
      {"POST", "/api/ai-agent/approvals/x/respond", "application/json", "{}", 422, "missing field `status`"},
  };
  for (const auto& c : cases) {
    // Sent with a bare client because the cases need broken JSON and a missing header, which a
    // body given as a Json value cannot express.
    test::HeaderList headers;
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    auto r = test::HttpClient(server_->port()).request(c.method, c.target, headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // The one assistant is that made at the top. The other tables are empty, so every refusal came
  // before a write.
  EXPECT_EQ(count("ai_assistants"), 1);
  EXPECT_EQ(count("ai_assistant_memories"), 0);
  EXPECT_EQ(count("ai_approval_queue"), 0);
}

// Records each dispatch and answers as told.
class AiAgentRoutesDispatch final : public services::ai_agent::AgentDispatch {
 public:
  // What the next dispatch answers: a run id by default, or an error text once a test sets one.
  std::expected<std::string, std::string> answer = std::string("exec-1");
  // The assistant id and trigger of each call, in order.
  std::vector<std::pair<std::string, services::ai_agent::DispatchTrigger>> calls;
  boost::asio::awaitable<std::expected<std::string, std::string>> dispatch(
      std::string assistant_id, std::optional<std::string>, std::optional<std::string>,
      services::ai_agent::DispatchTrigger trigger) override {
    // Recorded before answering, so a refused dispatch is counted as well. The two optional
    // arguments are not kept.
    calls.emplace_back(std::move(assistant_id), trigger);
    co_return answer;
  }
};

TEST_F(AiAgentRoutes, AManualRunIsDispatchedOrRecordedFailedNeverLeftRunning) {
  // Unlike reading, running an unknown assistant is an error: 400 with a message, and no run is
  // recorded.
  auto unknown = call("POST", "/api/ai-agent/assistants/no-such-assistant/execute");
  EXPECT_EQ(unknown.status, 400u);
  EXPECT_EQ(Json::parse(unknown.body)["message"], "Assistant not found");
  EXPECT_EQ(count("ai_assistant_executions"), 0);

  // The deployment's dispatcher answers its refusal, and records no run.
  const std::string id = assistant(Json{{"name", "off"}, {"enabled", false}});
  auto disabled = call("POST", "/api/ai-agent/assistants/" + id + "/execute");
  EXPECT_EQ(disabled.status, 400u);
  EXPECT_EQ(Json::parse(disabled.body)["message"], "Assistant is disabled: " + id);
  EXPECT_EQ(count("ai_assistant_executions"), 0);

  // With nothing to start it, the run is recorded failed with the reason.
  state_->agent_dispatch = nullptr;
  // The router is built again after the change and the server replaced, as the running one was
  // built from the earlier state. The port has to be read from server_ again afterwards, which the
  // client below does.
  server_.emplace(router(*state_));
  // A body is ignored, whatever its type.
  auto run = test::HttpClient(server_->port()).request("POST", "/api/ai-agent/assistants/" + id + "/execute",
                                                        {{"Content-Type", "text/plain"}}, "go");
  ASSERT_EQ(run.status, 200u) << run.body;
  // The data is the id of the recorded run, with status 200 even though the run failed; the
  // failure is told by the run itself. The assistant is disabled, yet that refusal does not appear
  // here, as it comes from the dispatcher.
  const std::string run_id = Json::parse(run.body)["data"];
  const auto runs = data("GET", "/api/ai-agent/assistants/" + id + "/executions");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["id"], run_id);
  EXPECT_EQ(runs[0]["trigger_type"], "manual");
  EXPECT_EQ(runs[0]["status"], "failed");
  EXPECT_NE(runs[0]["error_message"].get<std::string>().find("could not start"), std::string::npos);
  // A failed run also gets an end time, so it cannot be taken for one still going.
  EXPECT_FALSE(runs[0]["finished_at"].is_null());

  // With the dispatcher, it is started as a scheduled run is, and its refusal answered.
  auto dispatch = std::make_shared<AiAgentRoutesDispatch>();
  state_->agent_dispatch = dispatch;
  server_.emplace(router(*state_));
  auto started = call("POST", "/api/ai-agent/assistants/" + id + "/execute");
  ASSERT_EQ(started.status, 200u) << started.body;
  // The dispatcher's run id is passed on unchanged as the data.
  EXPECT_EQ(Json::parse(started.body)["data"], "exec-1");
  ASSERT_EQ(dispatch->calls.size(), 1u);
  EXPECT_EQ(dispatch->calls[0].first, id);
  EXPECT_EQ(dispatch->calls[0].second, services::ai_agent::DispatchTrigger::manual);
  // Needs no new server: the state shares this very object, so the changed answer holds from the
  // next request on.
  dispatch->answer = std::unexpected(std::string("Assistant is disabled: ") + id);
  auto refused = call("POST", "/api/ai-agent/assistants/" + id + "/execute");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(Json::parse(refused.body)["message"], "Assistant is disabled: " + id);
  // The one run is the failed one from the part without a dispatcher. The fake writes no rows, so
  // a second one here would mean that the route records runs beside the dispatcher.
  EXPECT_EQ(count("ai_assistant_executions"), 1) << "the dispatcher records its own runs";
}

TEST_F(AiAgentRoutes, AMemoryIsChangedOnlyThroughItsOwnAssistantsPath) {
  const std::string owner = assistant();
  const std::string other = assistant();
  // The body names another assistant on purpose, to show that the path decides.
  const std::string m = memory(owner, Json{{"key", "k"}, {"value", "v"}, {"assistant_id", other}});
  const auto stored = data("GET", "/api/ai-agent/assistants/" + owner + "/memories");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["assistant_id"], owner) << "the body's owner is ignored";
  EXPECT_EQ(stored[0]["memory_type"], "W");
  EXPECT_EQ(stored[0]["source"], "user");

  // The memory exists but belongs to someone else, so the answer is the same as for an unknown id
  // and does not reveal that it exists.
  auto foreign = call("PUT", "/api/ai-agent/assistants/" + other + "/memories/" + m, Json{{"value", "stolen"}});
  EXPECT_EQ(foreign.body, kAiAgentNull);
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + other + "/memories/" + m), 0);
  // Compares the complete rows, so any change made through the other path would show, not just one
  // to the value.
  EXPECT_EQ(data("GET", "/api/ai-agent/assistants/" + owner + "/memories"), stored);

  const auto changed = data("PUT", "/api/ai-agent/assistants/" + owner + "/memories/" + m, Json{{"value", "w"}});
  EXPECT_EQ(changed["value"], "w");
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + owner + "/memories/" + m), 1);
  // Deleting again is no error; it finds nothing and answers 0.
  EXPECT_EQ(data("DELETE", "/api/ai-agent/assistants/" + owner + "/memories/" + m), 0);
  // The body has the right shape, so it gets past the 422 checks. The unknown type is refused only
  // later, as a 500 with the general message, and stores nothing.
  auto bad_type = call("POST", "/api/ai-agent/assistants/" + owner + "/memories",
                       Json{{"key", "k"}, {"value", "v"}, {"memory_type", "X"}});
  EXPECT_EQ(bad_type.status, 500u);
  EXPECT_EQ(Json::parse(bad_type.body)["message"], kAiAgentInternal);
  EXPECT_EQ(count("ai_assistant_memories"), 0);
}

TEST_F(AiAgentRoutes, AQueryTextSearchesAndItsAbsenceLists) {
  const std::string id = assistant();
  const std::string base = "/api/ai-agent/assistants/" + id + "/memories";
  memory(id, Json{{"key", "colour"}, {"value", "vermilion"}});
  // The low confidence must not keep this memory out of the list or out of a search.
  memory(id, Json{{"key", "shape"}, {"value", "circle"}, {"confidence", 0.2}});

  EXPECT_EQ(data("GET", base + "?limit=1").size(), 2u) << "a limit key is ignored";
  // If the limit of 0 were obeyed there would be no hit; one comes back, so it is ignored in
  // searches as it is in lists.
  const auto hits = data("GET", base + "?q=vermilion&limit=0");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["key"], "colour");
  // %22 is a double quote, so the text searched for is "circle" with its quotes; they do not
  // prevent the match.
  EXPECT_EQ(data("GET", base + "?q=%22circle%22")[0]["key"], "shape");
  // Present but empty is a search that finds nothing; any text is searched as words.
  for (const char* query : {"?q=", "?q=%22unbalanced", "?q=it%27s", "?q=*", "?q=key:colour", "?q=a%20OR"}) {
    // Decoded, these hold a lone quote, an apostrophe, a star, a colon and a trailing OR. Taken as
    // query syntax, some would be errors and others could match, for example key:colour the first
    // memory. Each must answer 200 with no hits.
    auto r = call("GET", base + query);
    EXPECT_EQ(r.status, 200u) << query << r.body;
    EXPECT_TRUE(Json::parse(r.body)["data"].empty()) << query;
  }
}

TEST_F(AiAgentRoutes, ApprovalsAreListedOldestFirstAndAnsweredOnce) {
  const std::string a = assistant();
  // Files a request under the same assistant and returns its id; only the summary tells the
  // requests apart.
  auto file = [&](const std::string& summary) {
    return data("POST", "/api/ai-agent/approvals",
                Json{{"assistant_id", a}, {"action_type", "user_question"}, {"action_summary", summary}})["id"]
        .get<std::string>();
  };
  const std::string first = file("first");
  file("second");
  const auto open = data("GET", "/api/ai-agent/approvals");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["action_summary"], "first");
  EXPECT_EQ(open[0]["status"], "pending");

  // An answer that is not a known status gives 500 and must leave the request open, so that it can
  // still be answered properly.
  auto bad = call("POST", "/api/ai-agent/approvals/" + first + "/respond", Json{{"status", "maybe"}});
  EXPECT_EQ(bad.status, 500u);
  EXPECT_EQ(data("GET", "/api/ai-agent/approvals/" + first)["status"], "pending");

  const auto answered = data("POST", "/api/ai-agent/approvals/" + first + "/respond",
                             Json{{"status", "approved"}, {"edited_content", "yes"}});
  EXPECT_EQ(answered["status"], "approved");
  EXPECT_FALSE(answered["responded_at"].is_null());
  // The second answer finds no open request and gets null data. The first one stands, as the next
  // read shows, so an approval cannot be turned into a rejection afterwards.
  EXPECT_EQ(call("POST", "/api/ai-agent/approvals/" + first + "/respond", Json{{"status", "rejected"}}).body,
            kAiAgentNull);
  EXPECT_EQ(data("GET", "/api/ai-agent/approvals/" + first)["status"], "approved");
  // An answered request leaves the list but can still be read by its id; only "second" is left
  // waiting.
  EXPECT_EQ(data("GET", "/api/ai-agent/approvals").size(), 1u);
  EXPECT_EQ(call("GET", "/api/ai-agent/approvals/no-such-request").body, kAiAgentNull);
  // An approval must belong to an existing assistant. Here the unknown id stands in the body, and
  // the answer is 500, not the null that an unknown id in the path gets.
  auto orphan = call("POST", "/api/ai-agent/approvals",
                     Json{{"assistant_id", "no-such-assistant"}, {"action_type", "t"}, {"action_summary", "s"}});
  EXPECT_EQ(orphan.status, 500u);
}

}  // namespace
}  // namespace zq::server::routes::testing
