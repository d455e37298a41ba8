// Worktree creation through the git library against a bare `git worktree add`
// of the same repository, and the worktree diff of a change to 1,000 files.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "git/cli/git_cli.h"
#include "git/service/git_service.h"
#include "utils/process.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

void git(const fs::path& dir, std::vector<std::string> args) {
  utils::SpawnOptions opts;
  opts.argv = {"git", "-C", dir.string()};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  auto out = utils::run_capture(opts);
  if (!out || !out->status.success()) throw std::runtime_error("git failed: " + (out ? out->err : std::string()));
}

struct BenchRepo {
  fs::path root;
  fs::path repo;
  explicit BenchRepo(int files) {
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root = tmpl;
    repo = root / "repo";
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"config", "user.name", "Bench"});
    git(repo, {"config", "user.email", "bench@example.com"});
    for (int i = 0; i < files; ++i) {
      fs::path p = repo / ("dir" + std::to_string(i % 20)) / ("file" + std::to_string(i) + ".txt");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "line one of " << i << "\nline two\nline three\n";
    }
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
  }
  ~BenchRepo() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

template <class Add>
void worktree_add_loop(benchmark::State& state, Add add) {
  BenchRepo r(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    std::string branch = "b" + std::to_string(n);
    fs::path wt = r.root / ("wt" + std::to_string(n++));
    state.PauseTiming();
    git(r.repo, {"branch", branch});
    state.ResumeTiming();
    add(r.repo, wt, branch);
    state.PauseTiming();
    git(r.repo, {"worktree", "remove", "--force", wt.string()});
    state.ResumeTiming();
  }
}

void BM_WorktreeAddLibrary(benchmark::State& state) {
  worktree_add_loop(state, [](const fs::path& repo, const fs::path& wt, const std::string& branch) {
    if (!git::GitService().add_worktree(repo, wt, branch, false)) throw std::runtime_error("add_worktree");
  });
}
BENCHMARK(BM_WorktreeAddLibrary)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WorktreeAddBareGit(benchmark::State& state) {
  worktree_add_loop(state, [](const fs::path& repo, const fs::path& wt, const std::string& branch) {
    git(repo, {"worktree", "add", "-q", wt.string(), branch});
  });
}
BENCHMARK(BM_WorktreeAddBareGit)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_WorktreeDiff1000Files(benchmark::State& state) {
  BenchRepo r(1000);
  auto base = git::Commit::parse([&] {
    auto out = git::GitCli().git(r.repo, {"rev-parse", "HEAD"});
    return out->substr(0, 40);
  }());
  for (const auto& entry : fs::recursive_directory_iterator(r.repo))
    if (entry.is_regular_file() && entry.path().string().find("/.git/") == std::string::npos)
      std::ofstream(entry.path(), std::ios::app) << "changed\n";
  git::GitService svc;
  for (auto _ : state) {
    auto diffs = svc.get_diffs(git::WorktreeDiffTarget{r.repo, *base}, std::nullopt);
    if (!diffs || diffs->size() != 1000) throw std::runtime_error("unexpected diff");
    benchmark::DoNotOptimize(diffs);
  }
}
BENCHMARK(BM_WorktreeDiff1000Files)->Unit(benchmark::kMillisecond);

}  // namespace
