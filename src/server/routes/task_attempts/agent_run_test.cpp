// Attempts started over HTTP whose agent really runs: the fake agent's
// Claude Code mode as the CLAUDE_CODE profiles, followed on the
// normalized-logs socket, with its tool approval answered over HTTP.
#include "server/routes/process_routes_fixture.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "tests/support/fake_agent/fake_agent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
namespace scenarios = test::claude_scenarios;

class AttemptAgentRun : public ProcessRoutesTest {
 protected:
  AttemptAgentRun() {
    Json variants = Json::object();
    for (const auto& [name, flag] :
         {std::pair{"DEFAULT", "dangerously_skip_permissions"}, std::pair{"APPROVALS", "approvals"}})
      variants[name] = {{"CLAUDE_CODE",
                         {{flag, true},
                          {"base_command_override", "'" + test::fake_agent_path().string() + "'"},
                          {"env", {{"FAKE_AGENT_SCENARIO", scenario_.string()}}}}}};
    std::ofstream(test_deployment_.data_dir() / "profiles.json")
        << Json{{"executors", {{"CLAUDE_CODE", variants}}}}.dump();
    executors::ExecutorConfigs::reload();
  }

  void agent_acts(const std::vector<std::string>& actions) const {
    std::ofstream out(scenario_);
    for (const auto& a : actions) out << a << '\n';
  }
  scenarios::Options captured() const { return {capture_, {}}; }

  // The attempt's agent run, once it exists.
  utils::Uuid agent_process(const utils::Uuid& workspace_id) {
    utils::Uuid id;
    EXPECT_TRUE(eventually([&] {
      auto found = db::fetch_optional<utils::Uuid>(
          state_->db.pool(),
          "SELECT ep.id FROM execution_processes ep JOIN sessions s ON s.id = ep.session_id "
          "WHERE s.workspace_id = ? AND ep.run_reason = 'codingagent'",
          workspace_id);
      if (!found || !*found) return false;
      id = **found;
      return true;
    })) << "the agent never started";
    return id;
  }
  std::string process_status(const utils::Uuid& id) {
    return *db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM execution_processes WHERE id = ?", id);
  }
  // Waits until the run's end and what follows it are recorded.
  void await_end(const utils::Uuid& process_id, const utils::Uuid& task_id) {
    EXPECT_TRUE(eventually([&] {
      return process_status(process_id) != "running" &&
             *db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM tasks WHERE id = ?", task_id) ==
                 "inreview";
    })) << "the run never ended";
  }
  std::filesystem::path worktree(const utils::Uuid& workspace_id) {
    return std::filesystem::path(*workspace_row(workspace_id)->container_ref) / "app";
  }
  std::string git_out(const std::filesystem::path& dir, std::vector<std::string> args) {
    return test::run_git(dir, std::move(args));
  }

  // Follows the run's normalized conversation to the end of the socket.
  std::vector<std::string> conversation_frames(const utils::Uuid& process_id) {
    auto ws = connect("/api/execution-processes/" + process_id.to_string() + "/normalized-logs/ws");
    EXPECT_TRUE(ws);
    return ws ? texts_until_end(*ws) : std::vector<std::string>{};
  }
  static long finished_frames(const std::vector<std::string>& frames) {
    return std::ranges::count(frames, std::string(R"({"finished":true})"));
  }
  // The entry contents the frames add or replace.
  static std::vector<Json> frame_entries(const std::vector<std::string>& frames) {
    std::vector<Json> out;
    for (const auto& f : frames) {
      const auto j = Json::parse(f, nullptr, false);
      if (!j.is_object() || !j.contains("JsonPatch")) continue;
      for (const auto& op : j["JsonPatch"])
        if (op.contains("value") && op["value"].value("type", "") == "NORMALIZED_ENTRY") out.push_back(op["value"]["content"]);
    }
    return out;
  }

  std::vector<Json> stdin_lines() const {
    std::vector<Json> out;
    const auto capture = Json::parse(std::ifstream(capture_), nullptr, false);
    if (capture.is_object())
      for (const auto& line : capture.value("stdin_lines", Json::array())) out.push_back(Json::parse(line.get<std::string>()));
    return out;
  }

  std::filesystem::path scenario_ = tmp_.path() / "claude-scenario.jsonl";
  std::filesystem::path capture_ = tmp_.path() / "claude-capture.json";
  // The prompt's request for start-hook context reaches this API, not whatever listens on the default port.
  test::ScopedEnv backend_port_{"BACKEND_PORT", std::to_string(server_->port()).c_str()};
};

TEST_F(AttemptAgentRun, AnAttemptFromEitherRouteRunsTheAgentToACommit) {
  agent_acts(scenarios::happy());
  const auto p = project();
  auto app = source("app");

  struct Started {
    utils::Uuid task_id, workspace_id;
  };
  std::vector<std::pair<std::string, Started>> attempts;
  {
    const auto t = task(p, "Greet", "inprogress");
    const auto created = data(create_attempt(t, Json::array({repo_input(app.id)}), profile("DEFAULT")));
    attempts.push_back({"task-attempts", {t, *utils::Uuid::parse(created["id"].get<std::string>())}});
  }
  {
    const auto created = data(call("POST", "/api/tasks/create-and-start",
                                   Json{{"task", {{"project_id", p.to_string()}, {"title", "Greet again"}}},
                                        {"executor_profile_id", profile("DEFAULT")},
                                        {"repos", Json::array({repo_input(app.id)})}}));
    const auto t = *utils::Uuid::parse(created["id"].get<std::string>());
    const auto rows = workspaces_of(t);
    ASSERT_EQ(rows.size(), 1u);
    attempts.push_back({"create-and-start", {t, rows[0].id}});
  }

  for (const auto& [route, started] : attempts) {
    SCOPED_TRACE(route);
    const auto run = agent_process(started.workspace_id);
    const auto frames = conversation_frames(run);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), R"({"finished":true})");
    EXPECT_EQ(finished_frames(frames), 1);
    const auto entries = frame_entries(frames);
    EXPECT_TRUE(std::ranges::any_of(entries, [](const Json& e) {
      return e.value("content", "") == "Added notes.txt with a greeting.";
    }));

    await_end(run, started.task_id);
    EXPECT_EQ(process_status(run), "completed");
    const auto dir = worktree(started.workspace_id);
    EXPECT_EQ(git_out(dir, {"rev-list", "--count", "HEAD"}), "2\n");
    EXPECT_EQ(git_out(dir, {"show", "HEAD:notes.txt"}), "hello\n");
    const auto process = data(get("/api/execution-processes/" + run.to_string()));
    EXPECT_EQ(process["status"], "completed");
    EXPECT_EQ(process["exit_code"], 0);
  }
}

TEST_F(AttemptAgentRun, AToolApprovalIsAnsweredOverHttp) {
  agent_acts(scenarios::approval(captured(), "toolu_http_1"));
  const auto t = task(project(), "Clean up", "inprogress");
  auto app = source("app");
  const auto created = data(create_attempt(t, Json::array({repo_input(app.id)}), profile("APPROVALS")));
  const auto workspace_id = *utils::Uuid::parse(created["id"].get<std::string>());
  const auto run = agent_process(workspace_id);

  auto ws = connect("/api/execution-processes/" + run.to_string() + "/normalized-logs/ws");
  ASSERT_TRUE(ws);
  std::string approval_id;
  while (approval_id.empty()) {
    const auto text = next_text(*ws);
    ASSERT_FALSE(text.empty()) << "no pending approval on the socket";
    for (const auto& entry : frame_entries({text})) {
      const auto status = entry["entry_type"].value("status", Json::object());
      if (status.value("status", "") == "pending_approval") approval_id = status["approval_id"].get<std::string>();
    }
  }

  const auto reply = call("POST", "/api/approvals/" + approval_id + "/respond",
                          Json{{"execution_process_id", run.to_string()}, {"status", {{"status", "approved"}}}});
  EXPECT_EQ(reply.status, 200u) << reply.body;
  auto rest = texts_until_end(*ws);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), R"({"finished":true})");
  EXPECT_EQ(finished_frames(rest), 1);

  await_end(run, t);
  EXPECT_EQ(process_status(run), "completed");
  const auto in = stdin_lines();
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(in.back()["response"]["request_id"], "req-approval-1");
  EXPECT_EQ(in.back()["response"]["response"],
            Json({{"behavior", "allow"}, {"updatedInput", {{"command", "rm -rf build"}}}}));
}

}  // namespace
}  // namespace zq::server::routes::testing
