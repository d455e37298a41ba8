// Normalizing a recorded Claude Code run of 100,000 lines into conversation
// patches, from the message store's history through the log processor back
// into the store. Its baseline is BM_ClaudeLinesIntoRecords (the model's
// reader alone on the same lines): the ratio is the processor's own cost.
#include "executors/agents/claude_code/log_processor.h"

#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "claude_recorded_run.h"
#include "utils/msg_store.h"

namespace {

using zq::bench::recorded_run;

// The run's output as the log pipe delivers it: 64 KiB chunks that cut lines.
const std::vector<std::string>& recorded_chunks() {
  static const std::vector<std::string> chunks = [] {
    std::string all;
    for (const auto& line : recorded_run()) all += line + "\n";
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size(); at += 65536) out.push_back(all.substr(at, 65536));
    return out;
  }();
  return chunks;
}

void BM_ClaudeNormalizeRecordedRun(benchmark::State& state) {
  std::size_t patches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = zq::utils::MsgStore::create();
    for (const auto& chunk : recorded_chunks()) store->push(zq::utils::LogMsg::stdout_text(chunk));
    store->push(zq::utils::LogMsg::finished());
    boost::asio::io_context io;
    state.ResumeTiming();
    zq::executors::agents::claude_code::ClaudeLogProcessor::process_logs(
        store, "/home/dev/repo", zq::executors::logs::EntryIndexProvider(), false, io.get_executor());
    io.run();
    state.PauseTiming();
    patches = 0;
    for (const auto& msg : store->get_history()) patches += msg.is<zq::utils::LogMsg::JsonPatch>();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(recorded_run().size()));
}
BENCHMARK(BM_ClaudeNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

}  // namespace
