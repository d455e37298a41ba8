// Normalizing a recorded Codex run of 100,000 log lines (streamed text and
// reasoning, commands with output chunks, one of them printing 10 MB in 4 KB
// chunks, patches, plans and token counts) from the message store's history
// into conversation patches, against parsing the same lines with
// nlohmann::ordered_json alone (BM_CodexLinesParsed): the ratio is the
// normalizer's own cost. Every output chunk replaces its command's entry with
// all output so far, so the peak resident memory is reported beside the time.
#include "executors/agents/codex/normalizer.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "recorded_output.h"
#include "utils/text/base64url.h"

namespace {

constexpr std::size_t kCodexRunLines = 100'000;
constexpr std::size_t kCodexBigOutput = 10 * 1024 * 1024;
constexpr std::size_t kCodexOutputChunk = 4096;

std::string codex_event(const std::string& type, const std::string& members) {
  return fmt::format(R"({{"method":"codex/event/{0}","params":{{"id":"1","conversationId":"c","msg":{{"type":"{0}"{1}}}}}}})",
                     type, members.empty() ? "" : "," + members);
}

std::string codex_output(const std::string& call_id, std::string_view bytes) {
  return codex_event("exec_command_output_delta",
                     fmt::format(R"("call_id":"{}","stream":"stdout","chunk":"{}")", call_id, zq::utils::base64_encode(bytes)));
}

// One turn of work, cycled: streamed reasoning and text, a command with three
// output chunks, a patch, a changed plan and a token count.
void codex_turn(std::vector<std::string>& out, int i) {
  const auto id = std::to_string(i);
  for (int d = 0; d < 10; ++d) out.push_back(codex_event("agent_reasoning_delta", R"("delta":"Looking at part )" + id + R"( again. ")"));
  for (int d = 0; d < 20; ++d) out.push_back(codex_event("agent_message_delta", R"("delta":"word )" + id + R"( ")"));
  out.push_back(codex_event("agent_message", R"("message":"Done with part )" + id + R"(.")"));
  out.push_back(codex_event("exec_command_begin", R"("call_id":"c)" + id + R"(","command":["bash","-lc","cargo test --lib"],"cwd":"/home/dev/repo")"));
  for (int d = 0; d < 3; ++d) out.push_back(codex_output("c" + id, "test module_" + id + " ... ok\n"));
  out.push_back(codex_event("exec_command_end", R"("call_id":"c)" + id + R"(","exit_code":0,"formatted_output":"test result: ok. 3 passed")"));
  const std::string changes =
      R"("changes":{"/home/dev/repo/src/lib.rs":{"type":"update","unified_diff":"@@ -1 +1 @@\n-fn old() {}\n+fn new_)" + id +
      R"(() {}\n","move_path":null}})";
  out.push_back(codex_event("patch_apply_begin", R"("call_id":"p)" + id + R"(","auto_approved":true,)" + changes));
  out.push_back(codex_event("patch_apply_end", R"("call_id":"p)" + id + R"(","stdout":"","stderr":"","success":true)"));
  out.push_back(codex_event("plan_update", R"("explanation":"Pass )" + id +
                                               R"(","plan":[{"step":"Read","status":"completed"},{"step":"Fix","status":"in_progress"},{"step":"Test","status":"pending"}])"));
  out.push_back(codex_event("token_count",
                            R"("info":{"total_token_usage":{"input_tokens":1000,"cached_input_tokens":0,"output_tokens":200,"reasoning_output_tokens":0,"total_tokens":1200},"last_token_usage":{"input_tokens":100,"cached_input_tokens":0,"output_tokens":20,"reasoning_output_tokens":0,"total_tokens":120},"model_context_window":272000})"));
}

const std::vector<std::string>& codex_recorded_run() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kCodexRunLines);
    out.push_back(
        R"({"id":3,"result":{"conversationId":"c","model":"gpt-5-codex","reasoningEffort":"high","rolloutPath":"/home/dev/.codex/sessions/2026/01/02/rollout-2026-01-02T10-00-00-0199a213-81c0-7800-8aa1-bbab2a035a53.jsonl"}})");
    out.push_back(codex_event("exec_command_begin", R"("call_id":"big","command":["bash","-lc","cat build.log"],"cwd":"/home/dev/repo")"));
    const std::string block(kCodexOutputChunk, 'x');
    for (std::size_t sent = 0; sent < kCodexBigOutput; sent += kCodexOutputChunk) out.push_back(codex_output("big", block));
    out.push_back(codex_event("exec_command_end", R"("call_id":"big","exit_code":0,"formatted_output":"10 MB of output")"));
    for (int i = 0; out.size() < kCodexRunLines; ++i) codex_turn(out, i);
    out.resize(kCodexRunLines);
    return out;
  }();
  return lines;
}

void BM_CodexNormalizeRecordedRun(benchmark::State& state) {
  static const auto chunks = zq::bench::output_chunks(codex_recorded_run());
  zq::bench::reset_peak_memory();
  zq::bench::time_normalizing(state, chunks, [](const auto& store, const auto& ex) {
    zq::executors::agents::codex::normalize_logs(store, "/home/dev/repo", nullptr, nullptr, ex);
  });
  state.counters["peak_rss_MB"] = zq::bench::peak_memory_mb();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codex_recorded_run().size()));
}
BENCHMARK(BM_CodexNormalizeRecordedRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CodexLinesParsed(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& line : codex_recorded_run()) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(line));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(codex_recorded_run().size()));
}
BENCHMARK(BM_CodexLinesParsed)->Unit(benchmark::kMillisecond);

}  // namespace
