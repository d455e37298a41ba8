// A throw-away git repository of many small files for the git benchmarks,
// removed with its worktrees when the benchmark ends, and the timing of
// worktree creation on it. One per benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/process/process.h"

namespace zq::bench {

inline void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  utils::SpawnOptions opts;
  opts.argv = {"git", "-C", dir.string()};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  auto out = utils::run_capture(opts);
  if (!out || !out->status.success()) throw std::runtime_error("git failed: " + (out ? out->err : std::string()));
}

struct BenchRepo {
  std::filesystem::path root;
  std::filesystem::path repo;
  explicit BenchRepo(int files) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root = tmpl;
    repo = root / "repo";
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"config", "user.name", "Bench"});
    git(repo, {"config", "user.email", "bench@example.com"});
    for (int i = 0; i < files; ++i) {
      std::filesystem::path p = repo / ("dir" + std::to_string(i % 20)) / ("file" + std::to_string(i) + ".txt");
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << "line one of " << i << "\nline two\nline three\n";
    }
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
  }
  ~BenchRepo() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Times `add(repo, worktree path, branch)` for a new branch each round; the
// branch is made and the worktree removed outside the timing.
template <class Add>
void time_worktree_adds(benchmark::State& state, int files, Add add) {
  BenchRepo r(files);
  int n = 0;
  for (auto _ : state) {
    const std::string branch = "b" + std::to_string(n);
    const std::filesystem::path wt = r.root / ".zelqo-workspaces" / ("ws" + std::to_string(n++)) / "repo";
    state.PauseTiming();
    git(r.repo, {"branch", branch});
    state.ResumeTiming();
    add(r.repo, wt, branch);
    state.PauseTiming();
    git(r.repo, {"worktree", "remove", "--force", wt.string()});
    state.ResumeTiming();
  }
}

}  // namespace zq::bench
