// Normalizing a recorded Claude Code run of 100,000 lines into conversation
// patches, from the message store's history through the log processor back
// into the store. Its baseline is BM_ClaudeLinesIntoRecords (the model's
// reader alone on the same lines): the ratio is the processor's own cost.
#include "executors/agents/claude_code/log_processor.h"

#include <benchmark/benchmark.h>

#include "claude_recorded_run.h"
#include "recorded_normalize.h"

namespace {

void BM_ClaudeNormalizeRecordedRun(benchmark::State& state) {
  zq::bench::normalize_recorded_run(state, zq::bench::recorded_run(), [](const auto& store, const auto& ex) {
    zq::executors::agents::claude_code::ClaudeLogProcessor::process_logs(
        store, "/home/dev/repo", zq::executors::logs::EntryIndexProvider(), false, ex);
  });
}
BENCHMARK(BM_ClaudeNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

}  // namespace
