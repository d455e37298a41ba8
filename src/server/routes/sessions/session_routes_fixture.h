// For the session route tests: the process-route fixture with CLAUDE_CODE
// profiles that run the fake agent in its Claude Code mode (one scenario per
// variant), attempts whose worktrees are ready, sessions opened and
// continued over the API, and a wait for a session's runs that lasts until
// each run's exit monitor has finished its after-run stages (commits
// included), so a test's next git step never meets a commit in progress.
// One per test; not thread-safe.
#pragma once

#include "db/models/execution_process.h"
#include "executors/profiles/executor_configs.h"
#include "server/routes/process_routes_fixture.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "tests/support/fake_agent/fake_agent.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace zq::server::routes::testing {

namespace claude_scenarios = test::claude_scenarios;

class SessionRoutesTest : public ProcessRoutesTest {
 protected:
  SessionRoutesTest() { agent_plays("FAKE", claude_scenarios::no_change()); }

  // The CLAUDE_CODE profile `variant` runs the fake agent on these scenario
  // lines, skipping permissions or, with `approvals`, asking for each tool.
  void agent_plays(const std::string& variant, const std::vector<std::string>& lines, bool approvals = false) {
    agents_[variant] = {
        // A file of its own each time: an agent of the earlier scenario may not have read it yet.
        {"base_command_override",
         test::fake_agent_command(tmp_.path() / ("scenario-" + variant + "-" + std::to_string(++scenarios_) + ".jsonl"),
                                  lines)},
        {approvals ? "approvals" : "dangerously_skip_permissions", true}};
    nlohmann::json variants{{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}}};
    for (const auto& [name, agent] : agents_) variants[name] = {{"CLAUDE_CODE", agent}};
    std::ofstream(test_deployment_.data_dir() / "profiles.json")
        << nlohmann::json{{"executors", {{"CLAUDE_CODE", variants}}}}.dump();
    executors::ExecutorConfigs::reload();
  }
  // Scenario lines: the prompt awaited, the session announced, `middle`, then a successful result.
  static std::vector<std::string> claude_run(const std::vector<nlohmann::json>& middle) {
    std::vector<std::string> lines{nlohmann::json{{"action", "await_prompt"}}.dump(),
                                   nlohmann::json{{"action", "print"}, {"json", nlohmann::json::parse(claude_scenarios::init_line())}}.dump()};
    for (const auto& m : middle) lines.push_back(m.dump());
    lines.push_back(nlohmann::json{{"action", "print"},
                                   {"json", nlohmann::json::parse(claude_scenarios::assistant_text_line("Done."))}}
                        .dump());
    lines.push_back(
        nlohmann::json{{"action", "print"}, {"json", nlohmann::json::parse(claude_scenarios::result_line())}}.dump());
    return lines;
  }
  static nlohmann::json writes(const std::filesystem::path& file, const std::string& content = "x\n") {
    return {{"action", "write_file"}, {"path", file.string()}, {"content", content}};
  }
  // Blocks the agent until the file `gate` exists.
  static nlohmann::json waits_for(const std::filesystem::path& gate) {
    return {{"action", "run"}, {"argv", {"sh", "-c", "while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done"}}};
  }
  static nlohmann::json claude(const std::string& variant = "FAKE") {
    return {{"executor", "CLAUDE_CODE"}, {"variant", variant}};
  }

  struct Attempt {
    utils::Uuid workspace_id;
    std::filesystem::path dir;  // the workspace directory
    std::map<std::string, std::filesystem::path> worktrees;  // by repository name
  };
  // An attempt on new repositories `names`, once its own start has failed
  // (its agent is missing), leaving the worktrees for the test's sessions.
  Attempt attempt(const std::vector<std::string>& names = {"api"}) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const auto& name : names) {
      sources_.push_back(source(name));
      inputs.push_back(repo_input(sources_.back().id));
    }
    auto created = data(create_attempt(task(project(), "Session work", "inprogress"), inputs));
    Attempt a{*utils::Uuid::parse(created["id"].get<std::string>()), {}, {}};
    start_failure(a.workspace_id);
    a.dir = *workspace_row(a.workspace_id)->container_ref;
    for (const auto& name : names) a.worktrees[name] = a.dir / name;
    return a;
  }
  utils::Uuid open_session(const utils::Uuid& workspace_id,
                           std::optional<std::string> executor = std::nullopt) {
    nlohmann::json body{{"workspace_id", workspace_id.to_string()}};
    if (executor) body["executor"] = *executor;
    return *utils::Uuid::parse(data(call("POST", "/api/sessions", body))["id"].get<std::string>());
  }
  test::HttpReply follow_up(const utils::Uuid& session_id, nlohmann::json body) {
    return call("POST", "/api/sessions/" + session_id.to_string() + "/follow-up", std::move(body));
  }
  // A follow-up with `prompt` that starts, then every run it leads to ended; the started process.
  nlohmann::json follow_up_and_settle(const utils::Uuid& session_id, const std::string& prompt,
                                      const std::string& variant = "FAKE") {
    auto process = data(follow_up(session_id, {{"prompt", prompt}, {"executor_profile_id", claude(variant)}}));
    settle(session_id);
    return process;
  }
  // The stored action's request of a process in a reply.
  static nlohmann::json request_of(const nlohmann::json& process) { return process["executor_action"]["typ"]; }

  // Waits for the exit monitor of every run of the session, also the runs they start.
  void settle(const utils::Uuid& session_id) {
    for (std::size_t seen = 0;;) {
      const auto runs = runs_of(session_id);
      for (const auto& run : runs) {
        if (auto monitor = deployment_->local_container()->exit_monitor_handles().get(run.id)) {
          ASSERT_TRUE(utils::block_on(monitor->wait_for(std::chrono::seconds(60)))) << "a run did not end";
        }
      }
      if (runs.size() == seen) return;
      seen = runs.size();
    }
  }
  // Every run of the session, dropped ones too, oldest first.
  std::vector<db::models::ExecutionProcess> runs_of(const utils::Uuid& session_id) {
    auto runs = db::models::ExecutionProcess::find_by_session_id(state_->db.pool(), session_id, true);
    EXPECT_TRUE(runs);
    if (!runs) return {};
    std::ranges::sort(*runs, {}, &db::models::ExecutionProcess::created_at);
    return *runs;
  }
  static utils::Uuid id_of(const nlohmann::json& record) { return *utils::Uuid::parse(record["id"].get<std::string>()); }

  std::map<std::string, nlohmann::json> agents_;  // CLAUDE_CODE settings by variant
  int scenarios_ = 0;  // scenario files written, each named by its count
};

}  // namespace zq::server::routes::testing
