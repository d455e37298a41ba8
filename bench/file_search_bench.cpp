// File search over a generated repository of 100,000 files: the walk a search
// falls back on without an index, the first query after a commit (the index
// brought to the new HEAD, fresh git statistics) side by side with
// `git ls-files | grep -i`, quiet and at load, a warm query served by the
// index, and the pipeline alone. The repository is generated once, with 100
// commits of history, in a temporary directory removed at exit. Pin the run to
// two cores (taskset -c): the load is one busy thread per core allowed.
#include "services/files/file_search/file_search_cache.h"
#include "utils/async/runtime.h"
#include "utils/process/process.h"

#include <sched.h>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zq;
using services::file_search::FileSearchCache;
using services::file_search::SearchMatchType;
using services::file_search::SearchMode;

constexpr int kFiles = 100000;
constexpr char kQuery[] = "file_4242";

std::string git(const fs::path& repo, const std::string& args) {
  auto out = utils::run_capture({.argv = {"sh", "-c", "git " + args},
                                 .cwd = repo,
                                 .env_set = {{"GIT_AUTHOR_NAME", "b"}, {"GIT_AUTHOR_EMAIL", "b@example.com"},
                                             {"GIT_COMMITTER_NAME", "b"}, {"GIT_COMMITTER_EMAIL", "b@example.com"}}});
  if (!out || !out->status.success()) throw std::runtime_error("git " + args + " failed");
  return out->out;
}

class BenchRepo {
 public:
  BenchRepo() {
    std::string tmpl = (fs::temp_directory_path() / "zq-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path dir = path / fmt::format("src/pkg_{:02}/mod_{:02}", i / 1000, (i / 10) % 100);
      if (i % 10 == 0) fs::create_directories(dir);
      std::ofstream(dir / fmt::format("file_{}.txt", i)) << i;
    }
    std::ofstream(path / ".gitignore") << "*.log\n";
    git(path, "init -q && git add -A && git commit -qm base");
    for (int c = 0; c < 100; ++c) {
      for (int k = 0; k < 10; ++k) std::ofstream(path / fmt::format("src/pkg_{:02}/mod_{:02}/file_{}.txt", c % 100, k * 7 % 100, (c % 100) * 1000 + (k * 7 % 100) * 10)) << c;
      git(path, fmt::format("commit -qam c{}", c));
    }
  }
  ~BenchRepo() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

BenchRepo& bench_repo() {
  static BenchRepo repo;
  return repo;
}

utils::Runtime& runtime() {
  static auto* rt = new utils::Runtime(2);
  return *rt;
}

template <class T>
T run(utils::awaitable<T> task) {
  return boost::asio::co_spawn(runtime().executor(), std::move(task), boost::asio::use_future).get();
}

// The walk a search falls back on while no index is usable.
void BM_SlowPathWalk(benchmark::State& state) {
  const auto& repo = bench_repo();
  FileSearchCache cache(runtime().executor());
  for (auto _ : state) {
    auto hits = run(cache.search_files_no_cache(repo.path, kQuery, SearchMode::taskform));
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SlowPathWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// One busy thread per core the process may use, spinning only while switched
// on: the same load on the same cores for both sides of a comparison, and
// none for the index builds between rounds.
class BusyLoad {
 public:
  explicit BusyLoad(bool enabled) {
    cpu_set_t allowed;
    const int cores = enabled && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    for (int i = 0; i < cores; ++i) threads_.emplace_back([this](std::stop_token stop) { spin(stop); });
  }
  ~BusyLoad() {
    for (auto& t : threads_) t.request_stop();
    set(true);  // wakes the idle ones so that they see the stop
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

  void set(bool on) {
    on_ = on;
    on_.notify_all();
  }

 private:
  void spin(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      on_.wait(false);
      for (std::uint64_t x = 0; on_.load(std::memory_order_relaxed) && !stop.stop_requested();)
        benchmark::DoNotOptimize(++x);
    }
  }
  std::atomic<bool> on_{false};
  std::vector<std::jthread> threads_;  // after on_: joined while it still exists
};

// Searches until the index answers, then waits for any build that a later
// search queued, so that no build runs beside what is measured.
void wait_for_index(const FileSearchCache& cache, const fs::path& repo) {
  for (;;) {
    auto hits = run(cache.search(repo, "mod_42", SearchMode::taskform));
    const auto indexed = [](const auto& h) { return h.match_type == SearchMatchType::FileName; };
    if (hits && !hits->empty() && std::all_of(hits->begin(), hits->end(), indexed)) break;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

// Each round commits an added, a changed, a deleted and a renamed file, then
// times the first search and, on the same tree, the `git ls-files | grep -i`
// pipeline; "ratio" is the search's total time over the pipeline's. With
// loaded:1 both are timed beside a busy thread on each core allowed.
void BM_FirstQueryAfterCommit(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto& repo = bench_repo();
  FileSearchCache cache(runtime().executor());
  wait_for_index(cache, repo.path);
  BusyLoad load(state.range(0) != 0);
  Clock::duration query{}, pipeline{};
  static int round = 0;  // across runs: each round commits paths of its own
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = round++;
    ++rounds;
    const fs::path added = repo.path / fmt::format("src/new_{}/file_new_{}.txt", n, n);
    fs::create_directories(added.parent_path());
    std::ofstream(added) << n;
    const auto file = [&](int pkg) {
      return fmt::format("src/pkg_{}/mod_{:02}/file_{}.txt", pkg, n, pkg * 1000 + n * 10);
    };
    std::ofstream(repo.path / file(10), std::ios::app) << n;
    fs::remove(repo.path / file(20));
    git(repo.path, fmt::format("mv {} src/pkg_31/moved_{}.txt && git add -A && git commit -qm round", file(30), n));
    load.set(true);
    state.ResumeTiming();
    auto start = Clock::now();
    auto hits = run(cache.search(repo.path, kQuery, SearchMode::taskform));
    query += Clock::now() - start;
    benchmark::DoNotOptimize(hits);
    state.PauseTiming();
    load.set(false);
    // The full build the search queued runs outside both timings.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    load.set(true);
    start = Clock::now();
    auto out = utils::run_capture(
        {.argv = {"sh", "-c", std::string("git ls-files | grep -i ") + kQuery}, .cwd = repo.path});
    pipeline += Clock::now() - start;
    load.set(false);
    benchmark::DoNotOptimize(out);
    state.ResumeTiming();
  }
  const auto ms = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / rounds;
  };
  state.counters["query_ms"] = ms(query);
  state.counters["pipeline_ms"] = ms(pipeline);
  state.counters["ratio"] = std::chrono::duration<double>(query) / std::chrono::duration<double>(pipeline);
}
BENCHMARK(BM_FirstQueryAfterCommit)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WarmQuery(benchmark::State& state) {
  const auto& repo = bench_repo();
  FileSearchCache cache(runtime().executor());
  wait_for_index(cache, repo.path);
  for (auto _ : state) {
    auto hits = run(cache.search(repo.path, kQuery, SearchMode::taskform));
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_WarmQuery)->Unit(benchmark::kMillisecond);

void BM_GitLsFilesGrep(benchmark::State& state) {
  const auto& repo = bench_repo();
  for (auto _ : state) {
    auto out = utils::run_capture(
        {.argv = {"sh", "-c", std::string("git ls-files | grep -i ") + kQuery}, .cwd = repo.path});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GitLsFilesGrep)->Unit(benchmark::kMillisecond);

}  // namespace
