// For the script and set-up route tests: attempts made by the API over real
// worktrees, fake programs on a test PATH that record their arguments,
// analytics sent to a loopback collector, the fake agent as the DROID
// profile "HANG" (it runs until killed), and every child still running
// killed when the test ends, with the deployment. One per test; not thread-safe.
#pragma once

#include "server/routes/analytics_collector.h"
#include "server/routes/task_attempts/attempt_routes_fixture.h"
#include "tests/support/fake_agent/fake_agent.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zq::server::routes::testing {

class ScriptRoutesTest : public AttemptRoutesTest {
 protected:
  ScriptRoutesTest() {
    const auto hang = test::fake_agent_command(tools_.path() / "hang.jsonl", {R"({"action":"hang"})"});
    std::ofstream(test_deployment_.data_dir() / "profiles.json")
        << nlohmann::json{{"executors",
                           {{"CLAUDE_CODE",
                             {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}}}},
                            {"DROID", {{"HANG", {{"DROID", {{"base_command_override", hang}}}}}}}}}}
               .dump();
    executors::ExecutorConfigs::reload();
    server_.emplace(router(*state_));
  }

  // A new attempt over `repos` of a task of `project_id` (a new project when
  // none), once its background start has failed.
  utils::Uuid made_attempt(const std::vector<utils::Uuid>& repos, std::optional<utils::Uuid> project_id = {}) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const auto& r : repos) inputs.push_back(repo_input(r));
    auto created = data(create_attempt(task(project_id ? *project_id : project()), inputs));
    const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
    start_failure(id);
    return id;
  }
  // Leaves the workspace without sessions (and so without runs).
  void forget_sessions(const utils::Uuid& workspace_id) {
    sql("DELETE FROM execution_processes WHERE session_id IN (SELECT id FROM sessions WHERE workspace_id = ?)",
        workspace_id);
    sql("DELETE FROM sessions WHERE workspace_id = ?", workspace_id);
  }
  std::string attempt_path(const utils::Uuid& id, std::string_view rest) {
    return "/api/task-attempts/" + id.to_string() + std::string(rest);
  }
  std::filesystem::path dir_of(const utils::Uuid& workspace_id) { return *workspace_row(workspace_id)->container_ref; }

  template <class... Args>
  std::string text(const std::string& statement, const Args&... args) {
    auto v = db::fetch_one<std::string>(state_->db.pool(), statement, args...);
    EXPECT_TRUE(v) << statement;
    return v ? *v : "";
  }
  std::string status_of(const std::string& process_id) {
    return text("SELECT status FROM execution_processes WHERE id = ?", *utils::Uuid::parse(process_id));
  }
  // The stored action chain of the process.
  nlohmann::json action_of(const std::string& process_id) {
    return nlohmann::json::parse(
        text("SELECT executor_action FROM execution_processes WHERE id = ?", *utils::Uuid::parse(process_id)));
  }
  // The id of the workspace's first process of `run_reason`; "" when there is none.
  std::string first_process(const utils::Uuid& workspace_id, const std::string& run_reason) {
    auto id = db::fetch_one<utils::Uuid>(state_->db.pool(),
                                         "SELECT p.id FROM execution_processes p JOIN sessions s ON s.id = p.session_id"
                                         " WHERE s.workspace_id = ? AND p.run_reason = ? ORDER BY p.rowid LIMIT 1",
                                         workspace_id, run_reason);
    return id ? id->to_string() : "";
  }
  // Waits (generously) until the run's exit monitor has recorded its end and
  // carried out what follows it; false when it never does.
  bool finished(const std::string& process_id) {
    auto monitor = deployment_->local_container()->exit_monitor_handles().get(*utils::Uuid::parse(process_id));
    return monitor && utils::block_on(monitor->wait_for(std::chrono::seconds(60)));
  }
  std::int64_t running(const utils::Uuid& workspace_id, const std::string& run_reason) {
    return count(
        "SELECT count(*) FROM execution_processes p JOIN sessions s ON s.id = p.session_id"
        " WHERE s.workspace_id = ? AND p.run_reason = ? AND p.status = 'running'",
        workspace_id, run_reason);
  }

  // A program `name` on the test PATH running `body` under /bin/sh.
  void program(const std::string& name, const std::string& body) { executable(tools_.path() / name, body); }
  static void executable(const std::filesystem::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  // A shell line that writes the program's arguments, one a line, to the record `name`.
  std::string records_as(const std::string& name) const {
    return "printf '%s\\n' \"$@\" > '" + (record_.path() / name).string() + "'";
  }
  // What the record `name` holds once written; "" when it never is.
  std::string recorded(const std::string& name) {
    std::string content;
    eventually([&] {
      std::ifstream in(record_.path() / name);
      std::stringstream s;
      s << in.rdbuf();
      content = s.str();
      return !content.empty();
    });
    return content;
  }

  AnalyticsCollector analytics_{*state_};
  test::TempDir tools_, record_;
  std::string path_value_ = tools_.path().string() + ":" + std::getenv("PATH");
  test::ScopedEnv path_{"PATH", path_value_.c_str()};
};

}  // namespace zq::server::routes::testing
