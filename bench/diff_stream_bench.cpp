// The live diff stream and the directory watcher's planning, on generated
// trees in temporary directories removed at exit:
// - the initial snapshot of a linked worktree with 1,000 changed files (the
//   stream's start up to its ready marker, and the git query inside it alone)
//   against `git diff <base>` on the same worktree;
// - the watch planning of a 100,000-file tree holding "node_modules" and
//   ignored build directories: its time, the watches it plans, the inotify
//   watches they take, and the directory count that one watch per directory
//   would take.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "db/db_service.h"
#include "git/service/git_service.h"
#include "services/files/filesystem_watcher/inotify_watcher.h"
#include "services/files/filesystem_watcher/watch_filter.h"
#include "services/files/filesystem_watcher/watch_planner.h"
#include "services/live/diff_stream/diff_stream.h"
#include "utils/async/runtime.h"
#include "utils/process/process.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

std::string diff_bench_git(const fs::path& dir, const std::string& args) {
  auto out = utils::run_capture({.argv = {"sh", "-c", "git " + args},
                                 .cwd = dir,
                                 .env_set = {{"GIT_AUTHOR_NAME", "b"}, {"GIT_AUTHOR_EMAIL", "b@example.com"},
                                             {"GIT_COMMITTER_NAME", "b"}, {"GIT_COMMITTER_EMAIL", "b@example.com"}}});
  if (!out || !out->status.success()) throw std::runtime_error("git " + args + " failed");
  return out->out;
}

fs::path diff_bench_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

struct RemovedAtExit {
  fs::path path = diff_bench_temp_dir();
  ~RemovedAtExit() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A repository of 2,000 files, a linked worktree on "ws" in which 1,000 of
// them are edited, and the database the stream reads its target branch from.
struct SnapshotFixture {
  RemovedAtExit tmp;
  fs::path repo = tmp.path / "repo";
  fs::path worktree = tmp.path / "ws";
  std::optional<db::Pool> pool;
  git::Commit base;

  SnapshotFixture() {
    for (int i = 0; i < 2000; ++i) {
      const fs::path dir = repo / fmt::format("src/pkg_{:02}", i / 100);
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / fmt::format("file_{}.txt", i)) << fmt::format("line one of {}\nline two\nline three\n", i);
    }
    diff_bench_git(repo, "init -q -b main && git add -A && git commit -qm base");
    diff_bench_git(repo, "worktree add -q -b ws " + worktree.string());
    for (int i = 0; i < 2000; i += 2)
      std::ofstream(worktree / fmt::format("src/pkg_{:02}/file_{}.txt", i / 100, i), std::ios::app) << "edited\n";
    base = *git::GitService().get_base_commit(repo, "ws", "main");
    pool.emplace(*db::Pool::open(db::DBService::base_connect_options(tmp.path)));
  }
};

SnapshotFixture& snapshot_fixture() {
  static SnapshotFixture f;
  return f;
}

void BM_DiffStreamInitialSnapshot(benchmark::State& state) {
  auto& f = snapshot_fixture();
  utils::Runtime runtime(2);
  utils::TaskGroup tasks;
  std::size_t entries = 0;
  for (auto _ : state) {
    auto handle = services::diff_stream::create(runtime.executor(),
                                                {.repo_path = f.repo,
                                                 .worktree_path = f.worktree,
                                                 .branch = "ws",
                                                 .target_branch = "main",
                                                 .path_prefix = "repo",
                                                 .db = *f.pool,
                                                 .workspace_id = utils::Uuid::new_v4(),
                                                 .repo_id = utils::Uuid::new_v4(),
                                                 .base_commit = f.base},
                                                tasks);
    entries = 0;
    for (;;) {
      auto item = utils::block_on(handle.next());
      if (!item || !*item || (*item)->is<utils::LogMsg::Ready>()) break;
      ++entries;
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
  tasks.stop();
  utils::block_on(tasks.wait(std::chrono::seconds(10)));
  utils::wait_blocking_idle(std::chrono::seconds(10));
}
BENCHMARK(BM_DiffStreamInitialSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiffStreamGetDiffs(benchmark::State& state) {
  auto& f = snapshot_fixture();
  for (auto _ : state) {
    auto diffs = git::GitService().get_diffs(git::WorktreeDiffTarget{f.worktree, f.base}, std::nullopt);
    benchmark::DoNotOptimize(diffs);
  }
}
BENCHMARK(BM_DiffStreamGetDiffs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitDiffAgainstBase(benchmark::State& state) {
  auto& f = snapshot_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(diff_bench_git(f.worktree, "diff " + f.base.to_string()));
}
BENCHMARK(BM_GitDiffAgainstBase)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 files: 60,000 in a source tree of 6,000 directories, 30,000 in
// "node_modules" (3,000 directories), 10,000 in ignored "build" and "target"
// directories (1,000 directories); "target" sits in 10 of the 60 packages.
struct PlanningFixture {
  RemovedAtExit tmp;
  fs::path root = tmp.path / "tree";
  std::size_t directories = 0;  // every directory of the tree, ".git" included

  static void fill(const fs::path& dir, int files, int first) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) std::ofstream(dir / fmt::format("f{}.txt", first + i)) << i;
  }

  PlanningFixture() {
    fs::create_directories(root);
    diff_bench_git(root, "init -q -b main");
    std::ofstream(root / ".gitignore") << "build/\ntarget/\n";
    int n = 0;
    for (int p = 0; p < 60; ++p) {
      fill(root / fmt::format("src/pkg_{:02}", p), 0, 0);
      for (int m = 0; m < 99; ++m, n += 10) fill(root / fmt::format("src/pkg_{:02}/mod_{:02}", p, m), 10, n);
      fill(root / fmt::format("src/pkg_{:02}/assets", p), 10, n);
      n += 10;
    }
    for (int d = 0; d < 3000; ++d, n += 10) fill(root / fmt::format("node_modules/dep_{:03}/lib_{}", d / 10, d % 10), 10, n);
    for (int d = 0; d < 500; ++d, n += 10) fill(root / fmt::format("build/out_{:03}", d), 10, n);
    for (int d = 0; d < 500; ++d, n += 10) fill(root / fmt::format("src/pkg_{:02}/target/t_{}", d % 10, d), 10, n);
    std::size_t all = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      all += it->is_directory();
    directories = all + 1;
  }
};

PlanningFixture& planning_fixture() {
  static PlanningFixture f;
  return f;
}

// Planning and making the watches of the tree, as a directory watcher starts.
void BM_WatchPlannedTree(benchmark::State& state) {
  auto& f = planning_fixture();
  using namespace services::filesystem_watcher;
  std::size_t planned = 0;
  std::size_t inotify = 0;
  for (auto _ : state) {
    auto matcher = build_gitignore_set(f.root);
    WatcherOptions options;
    options.descend_into = [&](const fs::path& dir) {
      return !is_always_skipped_dir(dir.filename().string()) && should_watch_path(dir, *matcher, f.root);
    };
    auto watcher = InotifyWatcher::create(std::move(options), [](EventBatch, std::stop_token) {});
    const auto targets = collect_watch_directories(f.root, *matcher);
    for (const auto& t : targets) (void)(*watcher)->watch(t.path, t.mode);
    planned = targets.size();
    inotify = (*watcher)->os_watch_count();
  }
  state.counters["planned_watches"] = static_cast<double>(planned);
  state.counters["inotify_watches"] = static_cast<double>(inotify);
  state.counters["directories"] = static_cast<double>(f.directories);
}
BENCHMARK(BM_WatchPlannedTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tree with one watch per directory, ignored trees included.
void BM_WatchEveryDirectory(benchmark::State& state) {
  auto& f = planning_fixture();
  using namespace services::filesystem_watcher;
  std::size_t inotify = 0;
  for (auto _ : state) {
    auto watcher = InotifyWatcher::create({}, [](EventBatch, std::stop_token) {});
    (void)(*watcher)->watch(f.root, RecursiveMode::recursive);
    inotify = (*watcher)->os_watch_count();
  }
  state.counters["inotify_watches"] = static_cast<double>(inotify);
}
BENCHMARK(BM_WatchEveryDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
