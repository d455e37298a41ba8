// Cost of turning a long standard-error burst into conversation entries
// against storing the same chunks as they came: N MB in 4 KB chunks with no
// pause, so one entry grows and every chunk replaces it with the whole
// buffered text. Reports wall time and the peak resident memory of each run.
// The normalized run's patches add up to N² × 128 MB of text, all of it kept
// by the store's broadcast ring while a reader is subscribed: 10 MB would
// hold about 13 GB, so the sizes stop at 4 MB.
#include "executors/logs/entry_index.h"
#include "executors/logs/stderr_processor.h"
#include "utils/msg_store.h"
#include "utils/runtime.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using namespace zq;

constexpr std::size_t kChunkBytes = 4096;

std::vector<std::string> burst(std::size_t bytes) {
  std::string line = "warning: something the agent printed to standard error, again and again\n";
  std::string text;
  while (text.size() < bytes) text += line;
  text.resize(bytes);
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < text.size(); i += kChunkBytes) chunks.push_back(text.substr(i, kChunkBytes));
  return chunks;
}

// Linux resets the peak resident set when "5" is written here.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Reads the store as a live reader does until `count` messages of the kind
// arrived.
template <class Alt>
utils::awaitable<void> read_until(utils::TryStream<utils::LogMsg> stream, std::size_t count) {
  for (std::size_t seen = 0; seen < count;) {
    auto op = stream->next();
    auto msg = co_await std::move(op);
    if (!msg) co_return;
    if (*msg && (*msg)->template is<Alt>()) ++seen;
  }
}

void run(benchmark::State& state, bool normalize) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  const auto chunks = burst(bytes);
  utils::Runtime runtime(2);
  double peak = 0;
  for (auto _ : state) {
    reset_peak_memory();
    auto store = utils::MsgStore::create();
    auto reader = store->history_plus_stream();
    if (normalize) executors::logs::normalize_stderr_logs(store, executors::logs::EntryIndexProvider(), runtime.executor());
    for (const auto& chunk : chunks) store->push(utils::LogMsg::stderr_text(chunk));
    store->push(utils::LogMsg::finished());
    if (normalize) utils::block_on(read_until<utils::LogMsg::JsonPatch>(std::move(reader), chunks.size()));
    else utils::block_on(read_until<utils::LogMsg::Stderr>(std::move(reader), chunks.size()));
    peak = std::max(peak, peak_memory_mb());
  }
  state.counters["peak_rss_MB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_StderrBurstStoredRaw(benchmark::State& state) { run(state, false); }
void BM_StderrBurstNormalized(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StderrBurstStoredRaw)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StderrBurstNormalized)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
