// A session follow-up over loopback HTTP until its agent runs, against
// spawning the same agent program directly with the arguments, environment
// and directory a follow-up's run was started with. The agent is the fake one in its Claude Code mode; its
// first act is to write its capture file, whose appearance is "the agent
// runs" in both timings. The run's end (its exit monitor, commit included)
// and the capture's removal are left out of both.
#ifdef ZQ_FAKE_AGENT_PATH

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_api.h"
#include "bench_repo.h"
#include "bench_rows.h"
#include "db/models/workspace.h"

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

// The NUL-separated strings of a /proc file.
std::vector<std::string> proc_strings(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> out;
  for (std::string s; std::getline(in, s, '\0');) out.push_back(std::move(s));
  return out;
}

// How a run of the agent was started: program and arguments, directory and
// the whole environment.
struct RecordedStart {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

// The environment of the running process whose arguments are `argv`.
std::optional<std::vector<std::pair<std::string, std::string>>> environment_of(const std::vector<std::string>& argv) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (proc_strings(entry.path() / "cmdline") != argv) continue;
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& var : proc_strings(entry.path() / "environ"))
      if (const auto eq = var.find('='); eq != std::string::npos) env.emplace_back(var.substr(0, eq), var.substr(eq + 1));
    return env;
  }
  return std::nullopt;
}

// One attempt's session whose CLAUDE_CODE "BENCH" profile runs the fake agent.
struct FollowUpApi {
  std::unique_ptr<bench::BenchRepo> repo = std::make_unique<bench::BenchRepo>(20);
  fs::path capture = repo->root / "capture.json";
  fs::path scenario = repo->root / "scenario.jsonl";
  std::unique_ptr<bench::BenchApi> api;
  utils::Uuid session_id;

  FollowUpApi() {
    write_scenario(0);
    const std::string fake = "'" + std::string(ZQ_FAKE_AGENT_PATH) + "' --scenario '" + scenario.string() + "'";
    api = std::make_unique<bench::BenchApi>(
        repo->root,
        json{{"executors",
              {{"CLAUDE_CODE",
                {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}},
                 {"BENCH", {{"CLAUDE_CODE", {{"base_command_override", fake}, {"dangerously_skip_permissions", true}}}}}}}}}}
            .dump());
    const auto task = bench::store_task(api->pool(), {repo->repo});
    auto created = send("POST", "/api/task-attempts",
                        json{{"task_id", task.id.to_string()},
                             {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "MISSING"}}},
                             {"repos", {{{"repo_id", task.repo_ids.front().to_string()}, {"target_branch", "main"}}}}});
    const auto workspace_id = *utils::Uuid::parse(created["id"].get<std::string>());
    for (int i = 0; i < 30000; ++i) {  // the attempt's own start fails: its agent is missing
      auto ws = db::models::Workspace::find_by_id(api->pool(), workspace_id);
      if (ws && *ws && (*ws)->setup_error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session_id = *utils::Uuid::parse(
        send("POST", "/api/sessions", json{{"workspace_id", workspace_id.to_string()}})["id"].get<std::string>());
  }

  // The agent writes its capture first, then lingers `linger_ms` (long
  // enough to be looked at from outside), then ends its turn on the prompt.
  void write_scenario(int linger_ms) const {
    std::ofstream out(scenario);
    out << json{{"action", "capture"}, {"path", capture.string()}, {"env", json::array()}}.dump() << "\n";
    if (linger_ms) out << json{{"action", "sleep"}, {"ms", linger_ms}}.dump() << "\n";
    out << json{{"action", "await_prompt"}}.dump() << "\n"
        << json{{"action", "print"},
                {"json", {{"type", "result"}, {"subtype", "success"}, {"is_error", false},
                          {"session_id", "bench-session"}, {"result", "done"}}}}
               .dump()
        << "\n";
  }

  json send(const std::string& method, const std::string& target, const json& body) {
    auto res = utils::http::send(api->request(method, target, body.dump()));
    if (!res || res->status != 200) throw std::runtime_error(res ? res->body : res.error());
    return json::parse(res->body)["data"];
  }
  utils::http::Request follow_up() const {
    return api->request(
        "POST", "/api/sessions/" + session_id.to_string() + "/follow-up",
        json{{"prompt", "Go on."}, {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "BENCH"}}}}.dump());
  }
  // Waits for the run's exit monitor to finish.
  void settle(const std::string& reply) {
    const auto process_id = *utils::Uuid::parse(json::parse(reply)["data"]["id"].get<std::string>());
    if (auto monitor = api->deployment().local_container()->exit_monitor_handles().get(process_id))
      utils::block_on(monitor->wait_for(std::chrono::seconds(60)));
  }

  // Starts one follow-up and records how its agent was started.
  std::optional<RecordedStart> record_start() {
    write_scenario(3000);
    auto res = utils::http::send(follow_up());
    if (!res || res->status != 200 || !appears(capture)) return std::nullopt;
    const json captured = json::parse(std::ifstream(capture));
    RecordedStart start{captured["argv"].get<std::vector<std::string>>(), captured["cwd"].get<std::string>(), {}};
    auto env = environment_of(start.argv);
    settle(res->body);
    fs::remove(capture);
    write_scenario(0);
    if (!env) return std::nullopt;
    start.env = std::move(*env);
    return start;
  }
};

void BM_FollowUpUntilAgentRuns(benchmark::State& state) {
  FollowUpApi api;
  const auto req = api.follow_up();
  for (auto _ : state) {
    auto res = utils::http::send(req);
    const bool ran = res && res->status == 200 && appears(api.capture);
    state.PauseTiming();
    if (!ran) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    api.settle(res->body);
    fs::remove(api.capture);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FollowUpUntilAgentRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recorded start repeated as the executor makes it: the same spawn, all
// three streams piped. Closing standard input then ends the agent.
void BM_SpawnSameArgumentsUntilAgentRuns(benchmark::State& state) {
  FollowUpApi api;
  const auto recorded = api.record_start();
  if (!recorded) {
    state.SkipWithError("the follow-up's agent start could not be recorded");
    return;
  }
  utils::SpawnOptions opts;
  opts.argv = recorded->argv;
  opts.cwd = recorded->cwd;
  opts.clear_env = true;
  opts.env_set = recorded->env;
  opts.stdin_mode = utils::StdioMode::pipe;

  for (auto _ : state) {
    auto child = utils::spawn(opts);
    const bool ran = child && appears(api.capture);
    state.PauseTiming();
    if (child) {
      ::close(child->take_stdin());
      child->wait();
    }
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
