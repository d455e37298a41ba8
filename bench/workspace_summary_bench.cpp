// POST /api/task-attempts/summary over loopback for 200 workspaces whose
// worktrees hold a commit and uncommitted edits, against the same change
// counts taken by running `git diff --shortstat main` in each worktree, one
// after another.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_api.h"
#include "bench_repo.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::BenchRepo;
using bench::git;

constexpr int kWorkspaces = 200;
constexpr int kFiles = 200;

// One repository with a worktree per workspace, each on its own branch with
// one commit of its own and two edited files.
struct ChangedWorktrees {
  BenchRepo repo{kFiles};
  std::vector<fs::path> dirs;  // the workspace directories; the worktree is "repo" inside

  ChangedWorktrees() {
    for (int i = 0; i < kWorkspaces; ++i) {
      const fs::path dir = repo.root / "workspaces" / ("ws" + std::to_string(i));
      const fs::path wt = dir / "repo";
      git(repo.repo, {"worktree", "add", "-q", "-b", "ws" + std::to_string(i), wt.string(), "main"});
      std::ofstream(wt / ("new" + std::to_string(i) + ".txt")) << "added\n";
      git(wt, {"add", "-A"});
      git(wt, {"commit", "-q", "-m", "work"});
      std::ofstream(wt / "dir0" / "file0.txt") << "changed\n";
      std::ofstream(wt / "dir1" / "file1.txt", std::ios::app) << "more\n";
      dirs.push_back(dir);
    }
  }
  fs::path worktree(int i) const { return dirs[i] / "repo"; }
};

void BM_SummariesOverHttp(benchmark::State& state) {
  ChangedWorktrees trees;
  bench::BenchApi api(trees.repo.root);
  const auto project = utils::Uuid::new_v4(), task = utils::Uuid::new_v4(), repo = utils::Uuid::new_v4();
  api.exec("INSERT INTO projects (id, name) VALUES (?, 'bench')", project);
  api.exec("INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 'Bench')", task, project);
  api.exec("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'repo', 'repo')", repo,
           trees.repo.repo.string());
  for (int i = 0; i < kWorkspaces; ++i) {
    const auto ws = utils::Uuid::new_v4();
    api.exec("INSERT INTO workspaces (id, task_id, container_ref, branch, name) VALUES (?, ?, ?, ?, ?)", ws, task,
             trees.dirs[i].string(), "ws" + std::to_string(i), "ws" + std::to_string(i));
    api.exec("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')",
             utils::Uuid::new_v4(), ws, repo);
  }
  const auto req = api.request("POST", "/api/task-attempts/summary", R"({"archived":false})");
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
  ChangedWorktrees trees;
  for (auto _ : state)
    for (int i = 0; i < kWorkspaces; ++i) git(trees.worktree(i), {"diff", "--shortstat", "main"});
}
BENCHMARK(BM_SerialShortstat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
