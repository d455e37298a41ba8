// POST /api/task-attempts over loopback with one and with five repositories
// of 2,000 files each, timed until the reply (the worktrees exist by then),
// against plain `git worktree add` runs of the same repositories. The
// attempt's background start fails at once (its agent program does not
// exist) and is not timed; each iteration's workspace is removed untimed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_api.h"
#include "bench_repo.h"
#include "bench_rows.h"
#include "db/models/workspace.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::BenchRepo;
using bench::git;

constexpr int kFiles = 2000;

// `count` repositories registered with one task, and the API served on loopback.
struct AttemptApi {
  std::vector<std::unique_ptr<BenchRepo>> repos;  // first, so they go last
  std::unique_ptr<bench::BenchApi> api;
  bench::BenchTask task;

  explicit AttemptApi(int count) {
    for (int i = 0; i < count; ++i) repos.push_back(std::make_unique<BenchRepo>(kFiles));
    api = std::make_unique<bench::BenchApi>(
        repos.front()->root,
        nlohmann::json{{"executors",
                        {{"CLAUDE_CODE",
                          {{"MISSING", {{"CLAUDE_CODE", {{"base_command_override", "zq-no-such-agent-program"}}}}}}}}}}
            .dump());
    std::vector<fs::path> paths;
    for (const auto& r : repos) paths.push_back(r->repo);
    task = bench::store_task(api->pool(), paths);
  }

  std::string body() const {
    nlohmann::json repos_json = nlohmann::json::array();
    for (const auto& id : task.repo_ids) repos_json.push_back({{"repo_id", id.to_string()}, {"target_branch", "main"}});
    return nlohmann::json{{"task_id", task.id.to_string()},
                          {"executor_profile_id", {{"executor", "CLAUDE_CODE"}, {"variant", "MISSING"}}},
                          {"repos", repos_json}}
        .dump();
  }

  // Waits for the background start to end, then removes the workspace's worktrees and directory.
  void remove(const utils::Uuid& id) {
    const auto& pool = api->pool();
    std::optional<db::models::Workspace> ws;
    for (int i = 0; i < 10000; ++i) {
      ws = *db::models::Workspace::find_by_id(pool, id).value();
      if (ws->setup_error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const fs::path dir = ws->container_ref.value();
    for (std::size_t i = 0; i < repos.size(); ++i)
      git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
  }
};

void BM_CreateAttemptOverHttp(benchmark::State& state) {
  AttemptApi api(static_cast<int>(state.range(0)));
  const auto req = api.api->request("POST", "/api/task-attempts", api.body());
  for (auto _ : state) {
    auto res = utils::http::send(req);
    state.PauseTiming();
    if (!res || res->status != 200) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    api.remove(*utils::Uuid::parse(nlohmann::json::parse(res->body)["data"]["id"].get<std::string>()));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateAttemptOverHttp)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PlainGitWorktreeAdds(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<BenchRepo>> repos;
  for (int i = 0; i < count; ++i) repos.push_back(std::make_unique<BenchRepo>(kFiles));
  const fs::path dir = repos.front()->root / "plain";
  int n = 0;
  for (auto _ : state) {
    const std::string branch = "plain" + std::to_string(n++);
    for (int i = 0; i < count; ++i)
      git(repos[i]->repo, {"worktree", "add", "-q", "-b", branch, (dir / ("repo" + std::to_string(i))).string(), "main"});
    state.PauseTiming();
    for (int i = 0; i < count; ++i)
      git(repos[i]->repo, {"worktree", "remove", "--force", (dir / ("repo" + std::to_string(i))).string()});
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainGitWorktreeAdds)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
