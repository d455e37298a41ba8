// Committing a run's work in a workspace of three repositories with 1,000
// changed files between them: `try_commit_changes` (status of every
// repository first, then one commit in each) against `git add -A` and
// `git commit` run directly in the same three worktrees.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "three_repo_setup.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using bench::git;
using bench::ThreeRepoSetup;

constexpr int kFilesPerRepo = 2000;
constexpr int kChangedFiles = 1000;

// Changes 1,000 tracked files, spread over the three worktrees, each time differently.
void change_files(const fs::path& dir, int round) {
  for (int i = 0; i < kChangedFiles; ++i) {
    const fs::path p = dir / ("repo" + std::to_string(i % 3)) / ("dir" + std::to_string(i % 20)) /
                       ("file" + std::to_string(i) + ".txt");
    std::ofstream(p, std::ios::app) << "round " << round << "\n";
  }
}

// A created workspace and the context of a finished coding-agent run in it.
struct CommitSetup {
  ThreeRepoSetup s{kFilesPerRepo};
  db::models::Workspace ws = s.created_workspace();
  fs::path dir = *ws.container_ref;

  db::models::ExecutionContext context() {
    const auto& pool = s.api->pool();
    auto session = db::models::Session::create(pool, "DROID", utils::Uuid::new_v4(), ws.id);
    if (!session) throw std::runtime_error("session");
    auto process = db::models::ExecutionProcess::create(
        pool, utils::Uuid::new_v4(), session->id, db::models::ExecutionProcessRunReason::codingagent,
        executors::ExecutorAction(executors::ScriptRequest{"true", executors::ScriptRequestLanguage::Bash,
                                                           executors::ScriptContext::SetupScript, std::nullopt}),
        {});
    if (!process) throw std::runtime_error("process");
    auto loaded = db::models::ExecutionProcess::load_context(pool, process->id);
    if (!loaded) throw std::runtime_error(loaded.error().to_string());
    return *loaded;
  }
};

void BM_TryCommitChangesThreeRepos(benchmark::State& state) {
  CommitSetup c;
  const auto context = c.context();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    change_files(c.dir, round++);
    state.ResumeTiming();
    auto committed = utils::block_on(c.s.container().try_commit_changes(context));
    if (!committed || !*committed) throw std::runtime_error("nothing committed");
  }
}
BENCHMARK(BM_TryCommitChangesThreeRepos)->Unit(benchmark::kMillisecond);

void BM_GitAddAndCommitThreeRepos(benchmark::State& state) {
  CommitSetup c;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    change_files(c.dir, round++);
    state.ResumeTiming();
    for (int i = 0; i < 3; ++i) {
      const auto worktree = c.dir / ("repo" + std::to_string(i));
      git(worktree, {"add", "-A"});
      git(worktree, {"commit", "-q", "-m", "Commit changes from coding agent"});
    }
  }
}
BENCHMARK(BM_GitAddAndCommitThreeRepos)->Unit(benchmark::kMillisecond);

}  // namespace
