// POST /api/task-attempts/summary over loopback for 200 workspaces whose
// worktrees hold a commit and uncommitted edits, against the same change
// counts taken by running `git diff --shortstat main` in each worktree, one
// after another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_api.h"
#include "bench_repo.h"
#include "bench_rows.h"
#include "git/cli/git_cli.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::git;

constexpr int kWorkspaces = 200;
constexpr int kFiles = 200;

// One repository with a worktree per workspace, each on its own branch with
// one commit of its own and two edited files; made by one script, since
// hundreds of git runs from here cost more than the benchmark. Shared by the
// benchmarks, which only read it.
struct ChangedWorktrees {
  bench::BenchRepo repo{kFiles};
  fs::path workspaces = repo.root / "workspaces";

  ChangedWorktrees() {
    utils::SpawnOptions opts;
    opts.argv = {"bash", "-c", R"(set -e
      cd "$1"
      for i in $(seq 0 $(($2 - 1))); do
        wt="$3/ws$i/repo0"
        git worktree add -q -b "ws$i" "$wt" main
        echo added > "$wt/new$i.txt"
        git -C "$wt" add "new$i.txt"
        git -C "$wt" commit -q -m work
        echo changed > "$wt/dir0/file0.txt"
        echo more >> "$wt/dir1/file1.txt"
      done)",
                 "bash", repo.repo.string(), std::to_string(kWorkspaces), workspaces.string()};
    auto made = utils::run_capture(opts);
    if (!made || !made->status.success())
      throw std::runtime_error("worktree set-up failed: " + (made ? made->err : std::string()));
  }
  fs::path dir(int i) const { return workspaces / ("ws" + std::to_string(i)); }
  fs::path worktree(int i) const { return dir(i) / "repo0"; }
};

const ChangedWorktrees& changed_worktrees() {
  static const ChangedWorktrees trees;
  return trees;
}

void BM_SummariesOverHttp(benchmark::State& state) {
  const auto& trees = changed_worktrees();
  bench::BenchApi api(trees.repo.root);
  const auto task = bench::store_task(api.pool(), {trees.repo.repo});
  for (int i = 0; i < kWorkspaces; ++i) bench::store_workspace(api.pool(), task, "ws" + std::to_string(i), trees.dir(i).string());
  // Found once, before the request: found first by 200 jobs at once on the
  // blocking pool, the look-up deadlocks (it waits on that pool itself).
  if (!git::cached_git_path()) throw std::runtime_error("no git");
  auto req = api.request("POST", "/api/task-attempts/summary", R"({"archived":false})");
  req.timeout = std::chrono::minutes(10);  // a loaded machine takes minutes over 200 worktrees
  for (auto _ : state) {
    auto res = utils::http::send(req);
    if (!res || res->status != 200) {
      state.SkipWithError(res ? res->body.c_str() : res.error().c_str());
      break;
    }
    auto summaries = nlohmann::json::parse(res->body)["data"]["summaries"];
    if (summaries.size() != kWorkspaces || summaries[0]["files_changed"] != 3) {
      state.SkipWithError("unexpected summaries");
      break;
    }
  }
}
BENCHMARK(BM_SummariesOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerialShortstat(benchmark::State& state) {
  const auto& trees = changed_worktrees();
  for (auto _ : state)
    for (int i = 0; i < kWorkspaces; ++i) git(trees.worktree(i), {"diff", "--shortstat", "main"});
}
BENCHMARK(BM_SerialShortstat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
