// Reading the stream-JSON lines of a long Claude Code run into records,
// against a plain parse of the same lines into free-form JSON values.
#include "executors/agents/claude_code/claude_json.h"

#include "claude_recorded_run.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using zq::bench::recorded_run;
using zq::executors::agents::claude_code::ClaudeJson;

// Runs the same recorded lines through two readers, one into typed ClaudeJson records and one into
// generic JSON values, and keeps neither result. Both finish here, which reports lines and bytes
// per second from the same totals, so their rates compare directly.
void set_counters(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& line : recorded_run()) bytes += static_cast<std::int64_t>(line.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(recorded_run().size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ClaudeLinesIntoRecords(benchmark::State& state) {
  const auto& lines = recorded_run();
  for (auto _ : state) {
    std::size_t unknown = 0;
    for (const auto& line : lines) {
      auto read = zq::utils::json::from_json<ClaudeJson>(line);
      // Counts a line that failed to parse and one that parsed only as the Unknown alternative.
      // The failure test comes first because a failed result must not be dereferenced. A single
      // such line marks the whole benchmark as failed, since falling back could be cheaper than
      // real reading.
      unknown += !read || std::holds_alternative<ClaudeJson::Unknown>(*read);
      benchmark::DoNotOptimize(read);
    }
    if (unknown) state.SkipWithError("a recorded line did not read as its record");
  }
  set_counters(state);
}
BENCHMARK(BM_ClaudeLinesIntoRecords)->Unit(benchmark::kMillisecond);

void BM_ClaudeLinesPlainParse(benchmark::State& state) {
  const auto& lines = recorded_run();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto value = nlohmann::ordered_json::parse(line);
      benchmark::DoNotOptimize(value);
    }
  }
  set_counters(state);
}
BENCHMARK(BM_ClaudeLinesPlainParse)->Unit(benchmark::kMillisecond);

}  // namespace
