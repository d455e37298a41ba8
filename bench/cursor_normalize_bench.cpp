// Normalizing a recorded Cursor agent run of 100,000 lines (streamed
// assistant and thinking text, shell, edit and MCP calls started and
// completed) from the message store's history through the normalizer back
// into the store, against reading the same lines with the CursorJson reader
// alone (BM_CursorLinesIntoRecords): the ratio is the normalizer's own cost.
#include "executors/agents/cursor_agent/config.h"
#include "executors/agents/cursor_agent/cursor_json.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "recorded_output.h"

namespace {

// Ten kinds of line, cycled; every call id is new.
const std::vector<std::string>& cursor_recorded_run() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(100000);
    out.push_back(R"({"type":"system","subtype":"init","model":"auto","session_id":"chat-1","cwd":"/home/dev/repo"})");
    // Each pass adds ten lines after the single init line, so the size before pass i is 1 + 10 *
    // i. Pass 9,999 still starts, at 99,991 lines, and ends at 100,001.
    for (int i = 0; out.size() < 100000; ++i) {
      const auto id = std::to_string(i);
      // Captures the pass number through id, so the started and completed lines of pass 7 both
      // carry call_id c7, which is what ties a result to its call. The tool text is pasted in
      // unescaped and must itself be a complete JSON object.
      const auto call = [&](const std::string& subtype, const std::string& tool) {
        return R"({"type":"tool_call","subtype":")" + subtype + R"(","call_id":"c)" + id + R"(","tool_call":)" + tool +
               R"(,"session_id":"chat-1"})";
      };
      out.push_back(R"({"type":"thinking","subtype":"delta","text":"Considering step )" + id + R"( of the plan. ","session_id":"chat-1"})");
      out.push_back(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Working on part )" + id +
                    R"(, reading the code first. "}]},"session_id":"chat-1"})");
      out.push_back(call("started", R"({"shellToolCall":{"args":{"command":"cargo test --lib"}}})"));
      // In a raw string literal \n stays a backslash and an n, which JSON reads as an escaped
      // newline. A real line break here would make the JSON string invalid.
      out.push_back(call("completed", R"({"shellToolCall":{"args":{"command":"cargo test --lib"},"result":{"success":{"stdout":"running 12 tests\ntest result: ok. 12 passed\n","stderr":"","exitCode":0}}}})"));
      out.push_back(call("started", R"({"editToolCall":{"args":{"path":"/home/dev/repo/src/lib.rs","strReplace":{"oldText":"fn old() {}\n","newText":"fn new() {}\n"}}}})"));
      out.push_back(call("completed", R"({"editToolCall":{"args":{"path":"/home/dev/repo/src/lib.rs","strReplace":{"oldText":"fn old() {}\n","newText":"fn new() {}\n"}},"result":{"success":{"path":"/home/dev/repo/src/lib.rs","linesAdded":1,"linesRemoved":1}}}})"));
      out.push_back(call("started", R"({"mcpToolCall":{"args":{"name":"list_tasks","args":{"status":"todo"},"providerIdentifier":"zelqo","toolName":"list_tasks"}}})"));
      out.push_back(call("completed", R"({"mcpToolCall":{"args":{"name":"list_tasks","args":{"status":"todo"},"providerIdentifier":"zelqo","toolName":"list_tasks"},"result":{"success":{"content":[{"text":{"text":"3 tasks"}}],"isError":false}}}})"));
      out.push_back(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Done with )" + id +
                    R"(."}]},"session_id":"chat-1"})");
      out.push_back(R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"next"}]},"session_id":"chat-1"})");
    }
    // Cuts the overshoot of the last pass: 100,001 lines become 100,000, and the line dropped is
    // that pass's closing user message.
    out.resize(100000);
    return out;
  }();
  return lines;
}

void BM_CursorNormalizeRecordedRun(benchmark::State& state) {
  // Static, because the benchmark library may call this function several times while it settles on
  // an iteration count. The chunks are then built once, before the timed work starts.
  static const auto chunks = zq::bench::output_chunks(cursor_recorded_run());
  zq::bench::time_normalizing(state, chunks, [](const auto& store, const auto& ex) {
    zq::executors::agents::cursor_agent::CursorAgent{}.normalize_logs(store, "/home/dev/repo", ex);
  });
  // Counts recorded lines rather than chunks, as the reader benchmark below does, so the two
  // items-per-second rates can be divided directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cursor_recorded_run().size()));
}
BENCHMARK(BM_CursorNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

void BM_CursorLinesIntoRecords(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t read = 0;
    // Adds 1 for each line the reader accepts and 0 for one it rejects. The sum depends on every
    // result, and handing it to DoNotOptimize keeps the compiler from dropping the reads.
    for (const auto& line : cursor_recorded_run())
      read += zq::utils::json::from_json<zq::executors::agents::cursor_agent::CursorJson>(line).has_value();
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cursor_recorded_run().size()));
}
BENCHMARK(BM_CursorLinesIntoRecords)->Unit(benchmark::kMillisecond);

}  // namespace
