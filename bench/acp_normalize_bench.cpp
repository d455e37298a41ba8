// Normalizing a recorded ACP run of 100,000 event lines into conversation
// patches, from the message store's history through the normalizer back into
// the store, against reading the same lines with the AcpEvent reader alone:
// the ratio of the two is the normalizer's own cost per line.
#include "executors/agents/acp/event.h"
#include "executors/agents/acp/normalizer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "recorded_output.h"

namespace {

namespace acp = zq::executors::agents::acp;

// A long run's mix, per turn: the prompt, streamed thought and message chunks,
// a plan, a shell call and an edit with two diffs, each announced and then
// updated several times, and the end of the turn.
const std::vector<std::string>& acp_recorded_run() {
  // Built on the first call and kept for the life of the process, so both benchmarks and the
  // counters go over the same vector, and the returned reference stays valid.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.push_back(R"({"SessionStart":"3c8f8a52-51b5-4a0e-9d0e-6f6f2b0c7a11"})");
    std::string old_text;
    std::string new_text;
    for (int i = 0; i < 40; ++i) {
      old_text += fmt::format("    let value_{} = compute({});\\n", i, i);
      new_text += fmt::format("    let value_{} = compute({}){};\\n", i, i, i % 7 == 0 ? "?" : "");
    }
    // The size is tested between turns, so the last turn can overshoot. A turn adds 53 lines: with
    // the session line, 1,887 turns give 1 + 1,887 * 53 = 100,012.
    for (int turn = 0; out.size() < 100'000; ++turn) {
      // In the fmt::format patterns a doubled brace stands for one literal brace. The lines pushed
      // without fmt::format, such as the plan, are written with single braces.
      out.push_back(fmt::format(R"({{"User":"Fix the failing test number {}"}})", turn));
      for (int i = 0; i < 12; ++i)
        out.push_back(fmt::format(R"({{"Thought":{{"type":"text","text":"considering step {} of the fix "}}}})", i));
      for (int i = 0; i < 24; ++i)
        out.push_back(fmt::format(R"({{"Message":{{"type":"text","text":"part {} of the answer, "}}}})", i));
      out.push_back(
          R"({"Plan":{"entries":[{"content":"Read the failing test","priority":"high","status":"completed"},)"
          R"({"content":"Fix the parser","priority":"high","status":"in_progress"},)"
          R"({"content":"Run the suite","priority":"medium","status":"pending"}]}})");
      // The turn number makes the id distinct for each turn, so the two updates below belong to
      // this turn's call and not to an earlier one.
      const auto shell = fmt::format("run_shell_command-{}", turn);
      // The x in the raw string's delimiter is needed because the title ends in (Run) followed by
      // a quote, which would close a plain raw string early.
      out.push_back(fmt::format(
          R"x({{"ToolCall":{{"toolCallId":"{}","title":"cargo test [current working directory /home/dev/repo] (Run)",)x"
          R"("kind":"execute","status":"pending","rawInput":{{"command":"cargo test","description":"Run"}}}}}})",
          shell));
      out.push_back(fmt::format(R"({{"ToolUpdate":{{"toolCallId":"{}","status":"in_progress"}}}})", shell));
      out.push_back(fmt::format(
          R"({{"ToolUpdate":{{"toolCallId":"{}","status":"completed","content":[{{"type":"content","content":)"
          R"({{"type":"text","text":"running 48 tests\ntest result: ok. 48 passed; 0 failed"}}}}]}}}})",
          shell));
      const auto edit = fmt::format("replace-{}", turn);
      out.push_back(fmt::format(
          R"({{"ToolCall":{{"toolCallId":"{}","title":"Edit src/parser.rs","kind":"edit","status":"pending",)"
          R"("locations":[{{"path":"/home/dev/repo/src/parser.rs"}}]}}}})",
          edit));
      // By far the longest line of a turn: it carries old_text once and new_text twice. The second
      // diff has an empty old side, so all 40 of its lines are additions.
      out.push_back(fmt::format(
          R"({{"ToolUpdate":{{"toolCallId":"{}","status":"in_progress","content":[)"
          R"({{"type":"diff","path":"/home/dev/repo/src/parser.rs","oldText":"{}","newText":"{}"}},)"
          R"({{"type":"diff","path":"/home/dev/repo/src/lexer.rs","oldText":"","newText":"{}"}}]}}}})",
          edit, old_text, new_text, new_text));
      // Carries a status and no content; the diffs came with the update before it.
      out.push_back(fmt::format(R"({{"ToolUpdate":{{"toolCallId":"{}","status":"completed"}}}})", edit));
      for (int i = 0; i < 8; ++i)
        out.push_back(fmt::format(R"({{"Message":{{"type":"text","text":"summary line {}\n"}}}})", i));
      // The value is a JSON string whose text is itself JSON, so the inner quotes are escaped and
      // remain after the outer string is read.
      out.push_back(R"({"Done":"\"end_turn\""})");
    }
    // Cuts the 12 lines of overshoot, so the last turn stops after its completed shell call,
    // without the edit, the summary or the Done line.
    out.resize(100'000);
    return out;
  }();
  return lines;
}

// Called after the timing loop, because both totals multiply by the iterations that were run. Line
// ends are not counted in the bytes. Sharing this between the two benchmarks keeps their rates
// comparable.
void acp_set_counters(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& line : acp_recorded_run()) bytes += static_cast<std::int64_t>(line.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(acp_recorded_run().size()));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_AcpLinesIntoEvents(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t failed = 0;
    for (const auto& line : acp_recorded_run()) {
      auto event = acp::parse_acp_event_line(line);
      // A failed line adds 1 and the pass goes on; the error is raised once, after the whole run
      // has been read.
      failed += !event;
      benchmark::DoNotOptimize(event);
    }
    if (failed) state.SkipWithError("a recorded line did not read as an event");
  }
  acp_set_counters(state);
}
BENCHMARK(BM_AcpLinesIntoEvents)->Unit(benchmark::kMillisecond);

void BM_AcpNormalizeRecordedRun(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the chunks are then cut once.
  static const auto chunks = zq::bench::output_chunks(acp_recorded_run());
  zq::bench::time_normalizing(state, chunks, [](const auto& store, const auto& ex) {
    // The directory is the one the recorded paths and the shell title use, so the file paths in
    // the events lie beneath it.
    acp::normalize_logs_with_suppressed_stderr_patterns(store, "/home/dev/repo", {}, ex);
  });
  acp_set_counters(state);
}
BENCHMARK(BM_AcpNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

}  // namespace
