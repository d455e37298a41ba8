// Worktree creation through the git library against a bare `git worktree add`
// of the same repository, apart and in turn, and the worktree diff of a
// change to 1,000 files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_repo.h"
#include "git/cli/git_cli.h"
#include "git/service/git_service.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

using bench::BenchRepo;
using bench::git;

void BM_WorktreeAddLibrary(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  // The lambda is the only thing that differs from the bare git benchmark below, so both go
  // through the same harness. It throws on failure, since a failed add would otherwise be timed as
  // a quick one.
  bench::time_worktree_adds(state, files, [](const auto& repo, const auto& wt, const auto& branch) {
    if (!git::GitService().add_worktree(repo, wt, branch, false)) throw std::runtime_error("add_worktree");
  });
}
BENCHMARK(BM_WorktreeAddLibrary)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WorktreeAddBareGit(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  bench::time_worktree_adds(state, files, [](const auto& repo, const auto& wt, const auto& branch) {
    git(repo, {"worktree", "add", "-q", wt.string(), branch});
  });
}
BENCHMARK(BM_WorktreeAddBareGit)->Arg(1000)->Unit(benchmark::kMillisecond);

// Both ways in turn on one repository, so that the machine's load falls on
// both alike; "ratio" is the library's total time over git's.
void BM_WorktreeAddRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  BenchRepo r(static_cast<int>(state.range(0)));
  Clock::duration library{}, bare{};
  int n = 0;
  // Makes one branch, times one worktree add on it and adds the time to the side that did it. The
  // clock covers neither making the branch nor removing the worktree.
  const auto add = [&](bool through_library) {
    const std::string branch = "r" + std::to_string(n);
    // The increment comes after the branch name is built, so one call uses the same number in
    // both: r0 with ratio0, then r1 with ratio1. Branches are not deleted, so a number must not
    // come back.
    const fs::path wt = r.root / ".zelqo-workspaces" / ("ratio" + std::to_string(n++)) / "repo";
    git(r.repo, {"branch", branch});
    const auto start = Clock::now();
    if (through_library) {
      if (!git::GitService().add_worktree(r.repo, wt, branch, false)) throw std::runtime_error("add_worktree");
    } else {
      git(r.repo, {"worktree", "add", "-q", wt.string(), branch});
    }
    (through_library ? library : bare) += Clock::now() - start;
    git(r.repo, {"worktree", "remove", "--force", wt.string()});
  };
  for (auto _ : state) {
    // Read before the adds, because each add raises n. It is 0, 2, 4, 6 at successive iterations,
    // so the library goes first, then second, then first again.
    const bool library_first = n % 4 == 0;
    add(library_first);
    add(!library_first);
  }
  // Above 1 the library is slower. The time the benchmark itself reports covers both adds with
  // their branches and removals, so the counters hold the comparison.
  state.counters["ratio"] = std::chrono::duration<double>(library) / std::chrono::duration<double>(bare);
  state.counters["library_ms"] = std::chrono::duration<double, std::milli>(library).count() / state.iterations();
  state.counters["git_ms"] = std::chrono::duration<double, std::milli>(bare).count() / state.iterations();
}
// An even iteration count gives each side the first turn 20 times.
BENCHMARK(BM_WorktreeAddRatio)->Arg(1000)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_WorktreeDiff1000Files(benchmark::State& state) {
  BenchRepo r(1000);
  auto base = git::Commit::parse([&] {
    auto out = git::GitCli().git(r.repo, {"rev-parse", "HEAD"});
    // Drops the newline after the 40 hex digits of the hash.
    return out->substr(0, 40);
  }());
  // Git's own files must be left out: appending to them would damage the repository.
  for (const auto& entry : fs::recursive_directory_iterator(r.repo))
    if (entry.is_regular_file() && entry.path().string().find("/.git/") == std::string::npos)
      std::ofstream(entry.path(), std::ios::app) << "changed\n";
  git::GitService svc;
  for (auto _ : state) {
    auto diffs = svc.get_diffs(git::WorktreeDiffTarget{r.repo, *base}, std::nullopt);
    // A diff of fewer files would look faster, so any other count ends the run.
    if (!diffs || diffs->size() != 1000) throw std::runtime_error("unexpected diff");
    benchmark::DoNotOptimize(diffs);
  }
}
BENCHMARK(BM_WorktreeDiff1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
