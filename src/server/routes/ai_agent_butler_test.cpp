/*
 * Drives the butler's routes over HTTP and checks each reply against the rows, directories and log
 * lines it leaves. A request goes through the fixture's server, the tests then read the database
 * directly, and some plant memory rows by SQL to choose keys, confidences and times that no
 * request could set. Chat messages are kept as memories of the built-in assistant whose keys start
 * with "chat:", so sending, listing and clearing all work on one table. The built-in assistant is
 * made on first use, so a request has to come before any lookup of its id.
 */
#include "server/routes/ai_agent.h"

#include "server/routes/ai_agent_routes_fixture.h"
#include "tests/support/container_host/test_container_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/text/regex.h"

#include <filesystem>
#include <thread>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// A container host whose directories can neither be ensured nor made; it
// counts the attempts.
class FailingContainers final : public test::TestContainerHost {
 public:
  using TestContainerHost::TestContainerHost;
  // Fails with an error text different from that of ensure_container_exists, so the test can tell
  // which of the two reached the reply.
  boost::asio::awaitable<ContainerResult<std::string>> create(db::models::Workspace) override {
    ++creates;
    co_return std::unexpected(ContainerError::other("disk full"));
  }
  boost::asio::awaitable<ContainerResult<std::string>> ensure_container_exists(db::models::Workspace) override {
    ++ensures;
    co_return std::unexpected(ContainerError::other("no directory"));
  }
  // Atomic because the server runs the coroutines while the test's own thread waits in the HTTP
  // client and reads the counts later.
  std::atomic<int> creates{0}, ensures{0};
};

// The helpers write rows by SQL, past the routes, so a test can fix what the routes would choose
// themselves.
class ButlerRoutes : public AiAgentApiTest {
 protected:
  // Needs the built-in assistant's row to exist, as the result is dereferenced unchecked: call it
  // only after a request that makes the assistant.
  std::string agent_id() {
    return *db::fetch_one<std::string>(state_->db.pool(),
                                       "SELECT id FROM ai_assistants WHERE name = '__zelqo_agent__'");
  }
  // A memory of `assistant` stored as given.
  void remember(const std::string& assistant, const std::string& key, double confidence = 1.0,
                const std::string& time = "2026-01-01 00:00:00.000") {
    // The value repeats the key behind "v:", so a listed message shows which row it came from.
    // Both row times are the same given time, by default older than the times the tests put into
    // chat keys.
    sql("INSERT INTO ai_assistant_memories (assistant_id, key, value, confidence, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        assistant, key, "v:" + key, confidence, time, time);
  }
  // `n` notes of `assistant` that rank before every chat message.
  void notes(const std::string& assistant, int n) {
    // The recursive query counts from 1 to `n`, giving keys note1, note2 and so on. Confidence 2.0
    // beats the 1.0 that remember() gives by default. `n` must be at least 1, since the first row
    // is made before the limit is checked.
    sql("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?)"
        " INSERT INTO ai_assistant_memories (assistant_id, key, value, confidence) SELECT ?, 'note' || i, 'v', 2.0 FROM k",
        n, assistant);
  }
};

TEST_F(ButlerRoutes, TheBootstrapAnswersItsRecordsAndMakesTheWorkspaceDirectory) {
  const auto first = call("POST", "/api/ai-agent/zelqo/bootstrap");
  ASSERT_EQ(first.status, 200u) << first.body;
  // Parsed as ordered_json because the order of the keys is checked next; plain Json would sort
  // them by name and hide a change.
  const auto result = nlohmann::ordered_json::parse(first.body)["data"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"project_id", "task_id", "workspace_id", "session_id", "assistant_id"}));
  EXPECT_EQ(result["assistant_id"], agent_id());
  const auto dir = *db::fetch_one<std::string>(state_->db.pool(), "SELECT container_ref FROM workspaces");
  EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;

  // Found again, and made again when it went.
  EXPECT_EQ(data("POST", "/api/ai-agent/zelqo/bootstrap"), Json::parse(result.dump()));
  // Only the directory goes, the rows stay. The next call must make the directory again under the
  // same ids and without a second workspace row.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(data("POST", "/api/ai-agent/zelqo/bootstrap"), Json::parse(result.dump()));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(scalar("SELECT count(*) FROM workspaces"), 1);
  EXPECT_EQ(call("GET", "/api/ai-agent/zelqo/bootstrap").status, 405u);
}

TEST_F(ButlerRoutes, AWorkspaceThatCannotBePreparedIsRefusedWithBothLogLines) {
  test::TempDir root;
  // Shares the fixture's database, so the workspace row written through the second server can be
  // read back from the same pool.
  auto failing = std::make_shared<FailingContainers>(state_->db, root.path());
  // A copy of the state with only the containers replaced. The fixture's own server keeps its
  // working host, and a second server is built for the failing one.
  AppState state = *state_;
  state.containers = failing;
  http::Router api;
  api.nest("/api", ai_agent::router(state));
  test::TestServer server(std::move(api));

  // Has to exist before the request, or the lines logged while it is served would be missed.
  test::LogCapture log;
  auto r = test::HttpClient(server.port()).request("POST", "/api/ai-agent/zelqo/bootstrap");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Json::parse(r.body)["message"], "Failed to prepare workspace: disk full");
  // Ensuring is tried first and making second, once each. The reply carries the error of the
  // second attempt, "disk full"; the first one's "no directory" shows up only in the log.
  EXPECT_EQ(failing->ensures.load(), 1);
  EXPECT_EQ(failing->creates.load(), 1);
  const auto ws = *db::fetch_one<std::string>(state_->db.pool(), "SELECT lower(hex(id)) FROM workspaces");
  const auto lines = log.lines();
  const auto has = [&](spdlog::level::level_enum level, const std::string& message) {
    return std::ranges::find(lines, test::LogLine{level, message}) != lines.end();
  };
  // The row holds the id as raw bytes while the log prints it with dashes. The 32 hex digits are
  // therefore cut into groups of 8, 4, 4, 4 and 12, the last starting at offset 20.
  const std::string id = ws.substr(0, 8) + "-" + ws.substr(8, 4) + "-" + ws.substr(12, 4) + "-" + ws.substr(16, 4) +
                         "-" + ws.substr(20);
  EXPECT_TRUE(has(spdlog::level::warn, "Failed to ensure container for zelqo workspace, attempting create workspace_id=" +
                                           id + " error=no directory"))
      << log.text();
  EXPECT_TRUE(has(spdlog::level::err, "Failed to create zelqo workspace container error=disk full")) << log.text();
}

TEST_F(ButlerRoutes, AChatMessageIsStoredRecordedAsARunAndListed) {
  // The blanks around the text are deliberate: prompt, stored value and listing must all keep them
  // untrimmed.
  const auto reply = data("POST", "/api/ai-agent/chat", Json{{"message", "  make me a scout "}});
  const std::string agent = agent_id();
  EXPECT_EQ(reply["zelqo_assistant_id"], agent);
  const std::string prompt = reply["prompt"];
  EXPECT_TRUE(prompt.ends_with("## User Message\n\n  make me a scout ")) << prompt;
  // The new message already appears in the history, so it is stored before the prompt is built
  // from the stored messages.
  EXPECT_NE(prompt.find("## Conversation History\n\n**User**:   make me a scout \n\n"), std::string::npos);

  const auto stored = data("GET", "/api/ai-agent/assistants/" + agent + "/memories");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["memory_type"], "B");
  EXPECT_EQ(stored[0]["source"], "user");
  EXPECT_EQ(stored[0]["value"], "  make me a scout ");
  const std::string key = stored[0]["key"];
  // The key is the role and a UTC time. The fraction of a second may be absent or have 3, 6 or 9
  // digits.
  auto form = utils::Regex::compile(R"(^chat:user:\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00$)");
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->is_match(key)) << key;

  const auto listed = data("GET", "/api/ai-agent/chat/messages");
  ASSERT_EQ(listed.size(), 1u);
  // "chat:user:" is 10 characters long, so what follows is the timestamp that the list must show.
  EXPECT_EQ(listed[0], (Json{{"role", "user"}, {"content", "  make me a scout "}, {"timestamp", key.substr(10)}}));

  // A body may also be an array holding the fields in order; here the single element is the
  // message.
  data("POST", "/api/ai-agent/chat", Json::array({"again"}));
  const auto runs = data("GET", "/api/ai-agent/assistants/" + agent + "/executions");
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run["trigger_type"], "chat");
    EXPECT_EQ(run["status"], "running");
  }
  // Runs are listed newest first, so the first chat's run is at index 1 after the second chat.
  EXPECT_EQ(runs[1]["id"], reply["execution_id"]);
  EXPECT_EQ(runs[1]["prompt_used"], prompt);
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistants"), 1);
  EXPECT_EQ(call("POST", "/api/ai-agent/chat", Json{{"text", "x"}}).status, 422u);
  EXPECT_EQ(call("PUT", "/api/ai-agent/chat/messages", Json::object()).status, 405u);
}

TEST_F(ButlerRoutes, TheListShowsChatKeysInTimeOrderWithinItsLimit) {
  data("GET", "/api/ai-agent/chat/messages");  // makes the built-in assistant
  const std::string agent = agent_id();
  const std::string other = data("POST", "/api/ai-agent/assistants", Json{{"name", "other"}})["id"];
  remember(agent, "chat:user:2026-01-05T08:09:12+00:00");
  remember(agent, "chat:assistant:2026-01-05T08:09:11+00:00");
  // This key holds neither a role nor a time. It is listed as the assistant's, with the row's own
  // time in place of the missing one.
  remember(agent, "chat:x", 1.0, "2026-01-05 00:00:00.000");
  remember(agent, "notes");
  remember(other, "chat:user:2026-01-01T00:00:00+00:00");
  // Sorted by the time shown, not by row time or insertion. The two full keys sit in rows dated 1
  // January, so by row time chat:x would come last; by the time shown it is midnight of the 5th
  // and comes first.
  EXPECT_EQ(data("GET", "/api/ai-agent/chat/messages"),
            (Json{{{"role", "assistant"}, {"content", "v:chat:x"}, {"timestamp", "2026-01-05 00:00:00.000"}},
                  {{"role", "assistant"},
                   {"content", "v:chat:assistant:2026-01-05T08:09:11+00:00"},
                   {"timestamp", "2026-01-05T08:09:11+00:00"}},
                  {{"role", "user"},
                   {"content", "v:chat:user:2026-01-05T08:09:12+00:00"},
                   {"timestamp", "2026-01-05T08:09:12+00:00"}}}));

  // Notes of higher confidence take 199 of the 200 places; the newest chat message the last.
  notes(agent, 199);
  // One place is left for the rows of confidence 1.0, and the row time of 2030 wins it. The places
  // are taken before the keys are filtered, so the older chat messages drop out although only one
  // message is listed.
  remember(agent, "chat:user:2026-02-01T00:00:00+00:00", 1.0, "2030-01-01 00:00:00.000");
  const auto listed = data("GET", "/api/ai-agent/chat/messages");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["timestamp"], "2026-02-01T00:00:00+00:00");
}

TEST_F(ButlerRoutes, ClearingDeletesTheChatMessagesItReadsAndNothingElse) {
  // Clearing with nothing stored answers 0, and the request also makes the assistant that
  // agent_id() looks up next.
  EXPECT_EQ(data("DELETE", "/api/ai-agent/chat/messages"), 0);
  const std::string agent = agent_id();
  const std::string other = data("POST", "/api/ai-agent/assistants", Json{{"name", "other"}})["id"];
  remember(agent, "chat:user:2026-01-01T00:00:00+00:00");
  remember(agent, "chat:assistant:2026-01-01T00:00:01+00:00");
  remember(agent, "notes");
  remember(other, "chat:user:2026-01-01T00:00:00+00:00");
  EXPECT_EQ(data("DELETE", "/api/ai-agent/chat/messages"), 2);
  // Left are the agent's "notes" and the chat message of the other assistant.
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistant_memories"), 2);

  // Beyond the first 1000 read, chat messages stay.
  remember(agent, "chat:user:2026-01-02T00:00:00+00:00");
  notes(agent, 1000);
  // The 1000 notes outrank the chat row and fill the whole read, so no chat key is among the rows
  // looked at. The two that remain are this one and the other assistant's.
  EXPECT_EQ(data("DELETE", "/api/ai-agent/chat/messages"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistant_memories WHERE key LIKE 'chat:%'"), 2);
}

TEST_F(ButlerRoutes, TenFirstChatsAtOnceMakeOneBuiltInAssistant) {
  std::vector<std::thread> senders;
  for (int i = 0; i < 10; ++i)
    senders.emplace_back([this, i] {
      // Each thread has its own client, so the requests really overlap and race to make the
      // assistant.
      auto r = test::HttpClient(server_->port())
                   .request("POST", "/api/ai-agent/chat", {{"Content-Type", "application/json"}},
                            Json{{"message", std::to_string(i)}}.dump());
      EXPECT_EQ(r.status, 200u) << r.body;
    });
  // All threads must be done before the counts are read, and before the vector goes, as destroying
  // a joinable thread ends the program.
  for (auto& t : senders) t.join();
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistants"), 1);
  // No message may replace another, even though keys are built from the time and these are sent at
  // nearly the same moment.
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistant_memories"), 10);
  EXPECT_EQ(scalar("SELECT count(*) FROM ai_assistant_executions WHERE trigger_type = 'chat'"), 10);
}

}  // namespace
}  // namespace zq::server::routes::testing
