// A child writing 50 MB on standard output and 50 MB on standard error at
// once: bytes per second into its message store (read in 4 KiB chunks,
// decoded, merged, pushed), against `cat` of the same bytes into /dev/null.
// The ratio of the two is the figure to report.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "local_deployment/child_output.h"
#include "utils/msg_store.h"
#include "utils/process.h"
#include "utils/runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;

constexpr std::size_t kPerPipe = 50u << 20;

// 50 MB of text lines, written once per run of the benchmarks.
const fs::path& payload() {
  static const fs::path path = [] {
    const auto p = fs::temp_directory_path() / ("zq-child-output-" + std::to_string(::getpid()));
    std::ofstream out(p, std::ios::binary);
    const std::string line = std::string(79, 'x') + "\n";
    for (std::size_t n = 0; n < kPerPipe; n += line.size()) out << line;
    std::atexit([] { fs::remove(fs::temp_directory_path() / ("zq-child-output-" + std::to_string(::getpid()))); });
    return p;
  }();
  return path;
}

utils::Runtime& runtime() {
  static utils::Runtime r(2);
  return r;
}

boost::asio::awaitable<void> push_all(utils::TryStream<utils::LogMsg> stream, std::shared_ptr<utils::MsgStore> store) {
  for (;;) {
    auto next = stream->next();
    auto item = co_await std::move(next);
    if (!item) co_return;
    if (*item) store->push(std::move(**item));
  }
}

void BM_ChildOutputIntoStore(benchmark::State& state) {
  const std::string file = payload().string();
  const auto ex = runtime().executor();
  for (auto _ : state) {
    auto child = utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", "cat \"$0\" & cat \"$0\" >&2; wait", file}});
    if (!child) state.SkipWithError("cannot start sh");
    auto store = utils::MsgStore::create();
    auto merged = local_deployment::merge_child_output(local_deployment::decoded_pipe(child->take_stdout(), ex),
                                                       local_deployment::decoded_pipe(child->take_stderr(), ex));
    utils::block_on(push_all(std::move(merged), store));
    child->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPerPipe));
}
BENCHMARK(BM_ChildOutputIntoStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatIntoDevNull(benchmark::State& state) {
  const std::string file = payload().string();
  for (auto _ : state) {
    auto child = utils::spawn(utils::SpawnOptions{.argv = {"/bin/sh", "-c", "cat \"$0\" & cat \"$0\" >&2; wait", file},
                                                  .stdout_mode = utils::StdioMode::null,
                                                  .stderr_mode = utils::StdioMode::null});
    if (!child) state.SkipWithError("cannot start sh");
    child->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kPerPipe));
}
BENCHMARK(BM_CatIntoDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
