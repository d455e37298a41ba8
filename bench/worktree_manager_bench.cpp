// The worktree manager on a repository of 10,000 files: create_worktree with
// its checks against a plain `git worktree add` of the same branch, and
// ensure_worktree_exists on an intact worktree against `git ls-files -t` alone.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench_repo.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/async/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::BenchRepo;
using bench::git;
using services::worktree_manager::WorktreeManager;

// Both sides of each comparison use this count, so their times can be set against each other.
constexpr int kFiles = 10000;

// The result is tested inside the timed callback, so a failed creation ends the run with an
// exception instead of counting as a fast one.
void BM_CreateWorktreeWithChecks(benchmark::State& state) {
  bench::time_worktree_adds(state, kFiles, [](const auto& repo, const auto& wt, const auto& branch) {
    if (!utils::block_on(WorktreeManager::create_worktree(repo, branch, wt, "main", false)))
      throw std::runtime_error("create_worktree");
  });
}
BENCHMARK(BM_CreateWorktreeWithChecks)->Unit(benchmark::kMillisecond);

// Goes through the same helper with the same file count as the checked variant, so the gap between
// the two times is what the manager adds.
void BM_PlainGitWorktreeAdd(benchmark::State& state) {
  bench::time_worktree_adds(state, kFiles, [](const auto& repo, const auto& wt, const auto& branch) {
    git(repo, {"worktree", "add", "-q", wt.string(), branch});
  });
}
BENCHMARK(BM_PlainGitWorktreeAdd)->Unit(benchmark::kMillisecond);

// Member order matters: the repository is built first, the path is derived from its root, and the
// constructor body then adds the worktree on a new branch "task".
struct IntactWorktree {
  BenchRepo r{kFiles};
  fs::path wt = r.root / ".zelqo-workspaces/ws/repo";
  IntactWorktree() { git(r.repo, {"worktree", "add", "-q", "-b", "task", wt.string()}); }
};

// The fixture is built before the loop, outside the measured time, and every iteration meets the
// same worktree.
void BM_EnsureIntactWorktree(benchmark::State& state) {
  IntactWorktree w;
  for (auto _ : state)
    if (!utils::block_on(WorktreeManager::ensure_worktree_exists(w.r.repo, "task", w.wt, std::nullopt)))
      throw std::runtime_error("ensure_worktree_exists");
}
BENCHMARK(BM_EnsureIntactWorktree)->Unit(benchmark::kMillisecond);

void BM_GitLsFilesAlone(benchmark::State& state) {
  IntactWorktree w;
  for (auto _ : state) git(w.wt, {"-c", "core.quotepath=false", "ls-files", "-t", "--full-name"});
}
BENCHMARK(BM_GitLsFilesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
