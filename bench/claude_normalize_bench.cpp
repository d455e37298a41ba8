// Normalizing a recorded Claude Code run of 100,000 lines into conversation
// patches, from the message store's history through the log processor back
// into the store. Its baseline is BM_ClaudeLinesIntoRecords (the model's
// reader alone on the same lines): the ratio is the processor's own cost.
#include "executors/agents/claude_code/log_processor.h"

#include <benchmark/benchmark.h>

#include "claude_recorded_run.h"
#include "recorded_output.h"

namespace {

using zq::bench::recorded_run;

void BM_ClaudeNormalizeRecordedRun(benchmark::State& state) {
  static const auto chunks = zq::bench::output_chunks(recorded_run());
  zq::bench::time_normalizing(state, chunks, [](const auto& store, const auto& ex) {
    zq::executors::agents::claude_code::ClaudeLogProcessor::process_logs(
        store, "/home/dev/repo", zq::executors::logs::EntryIndexProvider(), false, ex);
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(recorded_run().size()));
}
BENCHMARK(BM_ClaudeNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

}  // namespace
