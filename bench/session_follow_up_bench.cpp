// A session follow-up over loopback HTTP until its agent runs, against
// spawning the same agent program with the same arguments, in the same
// directory, directly. The agent is the fake one in its Claude Code mode; its
// first act is to write its capture file, whose appearance is "the agent
// runs" in both timings. The run's end (its exit monitor, commit included)
// and the capture's removal are left out of both.
#ifdef ZQ_FAKE_AGENT_PATH

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_api.h"
#include "bench_repo.h"
#include "db/models/workspace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zq;
using nlohmann::json;

// Waits for `file` to appear; false after a minute.
bool appears(const fs::path& file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// One attempt's session whose CLAUDE_CODE "BENCH" profile runs the fake agent.
struct FollowUpApi {
  std::unique_ptr<bench::BenchRepo> repo = std::make_unique<bench::BenchRepo>(20);
  fs::path capture = repo->root / "capture.json";
  fs::path scenario = repo->root / "scenario.jsonl";
  std::unique_ptr<bench::BenchApi> api;
  utils::Uuid session_id;

  FollowUpApi() {
    std::ofstream(scenario) << json{{"action", "capture"}, {"path", capture.string()}, {"env", json::array()}}.dump()
                            << "\n"
                            << json{{"action", "await_prompt"}}.dump() << "\n"
                            << json{{"action", "print"},
                                    {"json", {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                                              {"session_id", "bench-session"}, {"result", "done"}}}}
                                   .dump()
                            << "\n";
    const std::string fake = "'" + std::string(ZQ_FAKE_AGENT_PATH) + "' --scenario '" + scenario.string() + "'";
    api = std::make_unique<bench::BenchApi>(
        repo->root,
        json{{"executors",
              {{"CLAUDE_CODE",
                {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}},
                 {"BENCH", {{"CLAUDE_CODE", {{"base_command_override", fake}, {"dangerously_skip_permissions", true}}}}}}}}}}
            .dump());
    const auto project_id = utils::Uuid::new_v4(), task_id = utils::Uuid::new_v4(), repo_id = utils::Uuid::new_v4();
    api->exec("INSERT INTO projects (id, name) VALUES (?, 'bench')", project_id);
    api->exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench follow-up')", task_id, project_id);
    api->exec("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'repo', 'repo')", repo_id,
              repo->repo.string());
    auto created = send("POST", "/api/task-attempts",
                        json{{"task_id", task_id.to_string()},
                             {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "MISSING"}}},
                             {"repos", {{{"repo_id", repo_id.to_string()}, {"target_branch", "main"}}}}});
    const auto workspace_id = *utils::Uuid::parse(created["id"].get<std::string>());
    for (int i = 0; i < 30000; ++i) {  // the attempt's own start fails: its agent is missing
      auto ws = db::models::Workspace::find_by_id(api->pool(), workspace_id);
      if (ws && *ws && (*ws)->setup_error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session_id = *utils::Uuid::parse(
        send("POST", "/api/sessions", json{{"workspace_id", workspace_id.to_string()}})["id"].get<std::string>());
  }

  json send(const std::string& method, const std::string& target, const json& body) {
    auto res = utils::http::send(api->request(method, target, body.dump()));
    if (!res || res->status != 200) throw std::runtime_error(res ? res->body : res.error());
    return json::parse(res->body)["data"];
  }
  std::string follow_up_body() const {
    return json{{"prompt", "Go on."}, {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "BENCH"}}}}
        .dump();
  }
  // Waits for the run's exit monitor to finish.
  void settle(const utils::Uuid& process_id) {
    if (auto monitor = api->deployment().local_container()->exit_monitor_handles().get(process_id))
      utils::block_on(monitor->wait_for(std::chrono::seconds(60)));
  }
};

void BM_FollowUpUntilAgentRuns(benchmark::State& state) {
  FollowUpApi api;
  const auto req = api.api->request("POST", "/api/sessions/" + api.session_id.to_string() + "/follow-up",
                                    api.follow_up_body());
  for (auto _ : state) {
    auto res = utils::http::send(req);
    const bool ran = res && res->status == 200 && appears(api.capture);
    state.PauseTiming();
    if (!ran) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    api.settle(*utils::Uuid::parse(json::parse(res->body)["data"]["id"].get<std::string>()));
    fs::remove(api.capture);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FollowUpUntilAgentRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnSameArgumentsUntilAgentRuns(benchmark::State& state) {
  FollowUpApi api;
  // The arguments and directory of a follow-up's run, as that run recorded them.
  const auto req = api.api->request("POST", "/api/sessions/" + api.session_id.to_string() + "/follow-up",
                                    api.follow_up_body());
  auto res = utils::http::send(req);
  if (!res || res->status != 200 || !appears(api.capture)) {
    state.SkipWithError("the follow-up did not run");
    return;
  }
  const json recorded = json::parse(std::ifstream(api.capture));
  api.settle(*utils::Uuid::parse(json::parse(res->body)["data"]["id"].get<std::string>()));
  fs::remove(api.capture);
  std::vector<std::string> args = recorded["argv"].get<std::vector<std::string>>();
  const std::string cwd = recorded["cwd"].get<std::string>();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    const bool ran = rc == 0 && appears(api.capture);
    state.PauseTiming();
    if (rc == 0) ::waitpid(pid, nullptr, 0);
    fs::remove(api.capture);
    state.ResumeTiming();
    if (!ran) {
      state.SkipWithError("the fake agent did not start");
      break;
    }
  }
}
BENCHMARK(BM_SpawnSameArgumentsUntilAgentRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#endif
