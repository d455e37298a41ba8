// Normalizing a recorded OpenCode run of 100,000 executor log lines (mostly
// text deltas, with tool parts and to-do updates) into conversation patches,
// against reading the same lines with the JSON parser alone: the ratio is the
// normalizer's own cost, and against cat of the same bytes. Each delta re-sends
// its entry's whole text, so the store's bytes and the peak resident size are
// reported beside the time.
#include "executors/agents/opencode/config.h"

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "cat_yardstick.h"
#include "utils/async/msg_store.h"
#include "utils/json/node.h"

namespace {

// Sets the length of the whole recording, session line included. The branches below split it into
// 1 session line, 500 message headers, 199 to-do updates, 1,800 tool calls and 97,500 text deltas.
constexpr std::size_t kOpencodeRunLines = 100'000;

// A long run: messages of 200 deltas, a tool call every 50 lines and a to-do
// update every 500.
const std::vector<std::string>& opencode_recorded_run() {
  // Built once, on the first call, and handed out by reference afterwards, so both benchmarks read
  // identical lines.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    out.reserve(kOpencodeRunLines);
    out.push_back(R"({"type":"session_start","session_id":"ses_bench"})");
    std::size_t message = 0;
    std::string text;
    while (out.size() < kOpencodeRunLines) {
      // The line's index picks its kind. This relies on one push per pass: a branch that pushed
      // nothing would repeat the same n forever.
      const std::size_t n = out.size();
      if (n % 200 == 1) {
        ++message;
        text.clear();
        out.push_back(fmt::format(
            R"({{"type":"sdk_event","event":{{"type":"message.updated","properties":{{"info":{{"id":"msg_{}","role":"assistant","providerID":"anthropic","modelID":"sonnet"}}}}}}}})",
            message));
      } else if (n % 500 == 0) {
        // Tested before the check for 50, because a multiple of 500 is also a multiple of 50 and
        // would otherwise become a tool call.
        out.push_back(fmt::format(
            R"({{"type":"sdk_event","event":{{"type":"todo.updated","properties":{{"todos":[{{"id":"1","content":"Step {}","status":"in_progress","priority":"high"}},{{"id":"2","content":"Ship","status":"pending","priority":"low"}}]}}}}}})",
            n));
      } else if (n % 50 == 0) {
        out.push_back(fmt::format(
            R"({{"type":"sdk_event","event":{{"type":"message.part.updated","properties":{{"part":{{"type":"tool","messageID":"msg_{}","callID":"call_{}","tool":"bash","state":{{"status":"completed","input":{{"command":"cargo test -p crate_{}"}},"output":"test result: ok. 12 passed","title":"Run tests","metadata":{{"exit":0}}}}}}}}}}}})",
            message, n, n % 7));
      } else {
        const std::string delta = fmt::format("word{} ", n % 97);
        text += delta;
        out.push_back(fmt::format(
            R"({{"type":"sdk_event","event":{{"type":"message.part.updated","properties":{{"part":{{"type":"text","messageID":"msg_{}","text":"{}"}},"delta":"{}"}}}}}})",
            message, text, delta));
      }
    }
    return out;
  }();
  return lines;
}

// Cuts the recording every 65,536 bytes without regard to line ends, so a line can start in one
// chunk and finish in the next. The last chunk holds whatever remains.
const std::vector<std::string>& opencode_recorded_chunks() {
  static const std::vector<std::string> chunks = [] {
    std::string all;
    for (const auto& line : opencode_recorded_run()) all += line + "\n";
    std::vector<std::string> out;
    for (std::size_t at = 0; at < all.size(); at += 65536) out.push_back(all.substr(at, 65536));
    return out;
  }();
  return chunks;
}

double opencode_peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. It is the process's high-water mark
  // and never falls, so it also covers the recorded lines and anything run earlier.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_OpencodeParseRecordedLines(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& line : opencode_recorded_run()) benchmark::DoNotOptimize(zq::utils::json::parse(line));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(opencode_recorded_run().size()));
}
BENCHMARK(BM_OpencodeParseRecordedLines)->Unit(benchmark::kMillisecond);

void BM_OpencodeNormalizeRecordedRun(benchmark::State& state) {
  std::size_t patches = 0;
  std::size_t patch_bytes = 0;
  // Fetching the chunks here also builds them, before the timed loop starts.
  auto rate = zq::bench::rate_vs_cat_of(opencode_recorded_chunks());
  for (auto _ : state) {
    state.PauseTiming();
    auto store = zq::utils::MsgStore::create();
    for (const auto& chunk : opencode_recorded_chunks()) store->push(zq::utils::LogMsg::stdout_text(chunk));
    // The store is complete before normalizing starts, so the measurement contains no waiting for
    // a producer.
    store->push(zq::utils::LogMsg::finished());
    boost::asio::io_context io;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    // Handlers queued on io run only inside io.run(), on this thread. The temporary Opencode is
    // gone by then, so queued work must not refer to it.
    zq::executors::agents::opencode::Opencode{}.normalize_logs(store, "/home/dev/repo", io.get_executor());
    io.run();
    rate.ran(std::chrono::steady_clock::now() - started);
    state.PauseTiming();
    // Reset in each iteration, so the counters describe one run and not a sum over all of them.
    patches = 0;
    patch_bytes = 0;
    for (const auto& msg : store->get_history())
      if (const auto* patch = msg.as<zq::utils::LogMsg::JsonPatch>()) {
        ++patches;
        // Counts the size of the patches as serialized JSON, not their size in memory. Serializing
        // is slow, which is why the timer is paused here.
        patch_bytes += patch->operations->dump().size();
      }
    store.reset();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  state.counters["patch_MiB"] = static_cast<double>(patch_bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = opencode_peak_rss_mib();
  rate.report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(opencode_recorded_run().size()));
}
BENCHMARK(BM_OpencodeNormalizeRecordedRun)->Unit(benchmark::kMillisecond);

}  // namespace
