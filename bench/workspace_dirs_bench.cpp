// Workspace directories of three repositories of 2,000 files each: `create`
// (worktrees, project files, images, information files, the stored
// reference) against three plain `git worktree add` runs, and
// `ensure_container_exists` of the intact workspace, the price of every run
// and diff view, against `git status --porcelain` in its three worktrees.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_repo.h"
#include "three_repo_setup.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::git;
using bench::ThreeRepoSetup;

void BM_CreateThreeRepoWorkspace(benchmark::State& state) {
  ThreeRepoSetup s(2000);
  for (auto _ : state) {
    state.PauseTiming();
    const auto ws = s.new_workspace();
    state.ResumeTiming();
    auto made = utils::block_on(s.container().create(ws));
    if (!made) throw std::runtime_error(made.error().to_string());
    state.PauseTiming();
    s.remove_worktrees(*made);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateThreeRepoWorkspace)->Unit(benchmark::kMillisecond);

void BM_ThreePlainGitWorktreeAdds(benchmark::State& state) {
  ThreeRepoSetup s(2000);
  const fs::path dir = s.repos.front()->root / "plain";
  int n = 0;
  for (auto _ : state) {
    const std::string branch = "plain" + std::to_string(n++);
    for (int i = 0; i < 3; ++i)
      git(s.repos[i]->repo, {"worktree", "add", "-q", "-b", branch, (dir / ("repo" + std::to_string(i))).string(), "main"});
    state.PauseTiming();
    s.remove_worktrees(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThreePlainGitWorktreeAdds)->Unit(benchmark::kMillisecond);

void BM_EnsureIntactThreeRepoWorkspace(benchmark::State& state) {
  ThreeRepoSetup s(2000);
  const auto stored = s.created_workspace();
  for (auto _ : state) {
    auto ensured = utils::block_on(s.container().ensure_container_exists(stored));
    if (!ensured) throw std::runtime_error(ensured.error().to_string());
  }
}
BENCHMARK(BM_EnsureIntactThreeRepoWorkspace)->Unit(benchmark::kMillisecond);

void BM_GitStatusInThreeWorktrees(benchmark::State& state) {
  ThreeRepoSetup s(2000);
  const fs::path dir = *s.created_workspace().container_ref;
  for (auto _ : state)
    for (int i = 0; i < 3; ++i) git(dir / ("repo" + std::to_string(i)), {"status", "--porcelain"});
}
BENCHMARK(BM_GitStatusInThreeWorktrees)->Unit(benchmark::kMillisecond);

}  // namespace
