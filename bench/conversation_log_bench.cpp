// Cost of turning a long standard-error burst into conversation entries
// against storing the same chunks as they came: N MB in 4 KB chunks with no
// pause, so an entry grows to its bound and every chunk replaces it with the
// whole buffered text. A producer thread pushes while a live reader follows the
// store; the run ends when the reader has seen the last chunk (stored) or
// entries holding the whole burst (normalized). Reports wall time and the peak
// resident memory of each run.
#include "executors/logs/entry_index.h"
#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "recorded_output.h"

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

// The entry index and text length a conversation patch shows, if any.
std::optional<std::pair<std::string, std::size_t>> entry_text_size(const utils::LogMsg::JsonPatch& patch) {
  const auto& op = patch.operations->at(0);
  const auto value = op.find("value");
  if (value == op.end()) return std::nullopt;
  const auto entry = value->find("content");
  if (entry == value->end() || !entry->is_object()) return std::nullopt;
  const auto content = entry->find("content");
  if (content == entry->end() || !content->is_string()) return std::nullopt;
  return std::pair{op.at("path").get<std::string>(), content->get_ref<const std::string&>().size()};
}

utils::awaitable<void> follow(utils::TryStream<utils::LogMsg> stream, bool normalized, std::size_t bytes) {
  std::map<std::string, std::size_t> entries;
  std::size_t shown = 0;
  for (;;) {
    auto op = stream->next();
    auto msg = co_await std::move(op);
    if (!msg) co_return;
    if (!*msg) continue;
    if (!normalized && (*msg)->is<utils::LogMsg::Finished>()) co_return;
    const auto* patch = (*msg)->as<utils::LogMsg::JsonPatch>();
    if (!normalized || !patch) continue;
    if (const auto entry = entry_text_size(*patch)) {
      auto& size = entries[entry->first];
      shown = shown - size + entry->second;
      size = entry->second;
      if (shown == bytes) co_return;
    }
  }
}

void run(benchmark::State& state, bool normalize) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  const auto chunks = burst(bytes);
  utils::Runtime runtime(2);
  double peak = 0;
  for (auto _ : state) {
    bench::reset_peak_memory();
    auto store = utils::MsgStore::create();
    auto reader = store->history_plus_stream();
    if (normalize) executors::logs::normalize_stderr_logs(store, executors::logs::EntryIndexProvider(), runtime.executor());
    std::thread producer([&] {
      for (const auto& chunk : chunks) store->push(utils::LogMsg::stderr_text(chunk));
      store->push(utils::LogMsg::finished());
    });
    utils::block_on(follow(std::move(reader), normalize, bytes));
    producer.join();
    peak = std::max(peak, bench::peak_memory_mb());
  }
  state.counters["peak_rss_MB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_StderrBurstStoredRaw(benchmark::State& state) { run(state, false); }
void BM_StderrBurstNormalized(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_StderrBurstStoredRaw)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StderrBurstNormalized)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
