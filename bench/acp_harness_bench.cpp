// An ACP run of 100,000 "agent_message_chunk" updates end to end: from the
// fake agent's standard output through the JSON-RPC peer, the client, the
// event pump (log line and history append per event) and the log pipe into
// the message store; against `cat` of the agent's same bytes through a pipe.
// Items are updates; rate_vs_cat is the run's rate as a share of cat's (the
// fastest of each, measured in the same process).
#ifdef ZQ_FAKE_AGENT_PATH

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "agent_run_output.h"
#include "cat_yardstick.h"
#include "executors/coding_agent.h"
#include "utils/async/msg_store.h"
#include "utils/process/env.h"

namespace {

namespace fs = std::filesystem;
using namespace zq;
using Json = nlohmann::ordered_json;

constexpr int kAcpBenchChunks = 100'000;
constexpr std::string_view kAcpBenchText = "A streamed piece of the agent's answer. ";

struct AcpBenchFiles {
  fs::path dir = fs::temp_directory_path() / ("zq-acp-harness-" + std::to_string(::getpid()));
  fs::path scenario = dir / "scenario.jsonl";
  fs::path lines = dir / "updates.jsonl";  // what the agent writes, for cat
  AcpBenchFiles() {
    fs::create_directories(dir / "home");
    std::ofstream(scenario) << Json{{"action", "turn"},
                                    {"steps", {{{"action", "chunks"}, {"text", kAcpBenchText}, {"count", kAcpBenchChunks}}}}}
                                   .dump()
                            << '\n';
    const Json update{{"jsonrpc", "2.0"},
                      {"method", "session/update"},
                      {"params",
                       {{"sessionId", "fake-acp-session"},
                        {"update", {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", kAcpBenchText}}}}}}}};
    std::ofstream out(lines);
    const std::string line = update.dump() + "\n";
    for (int i = 0; i < kAcpBenchChunks; ++i) out << line;
  }
  ~AcpBenchFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_AcpRunIntoTheStore(benchmark::State& state) {
  AcpBenchFiles files;
  const auto home = utils::env::get("HOME");
  utils::env::set("HOME", (files.dir / "home").string());
  executors::agents::gemini::Gemini config;
  config.yolo = true;
  config.cmd = bench::fake_agent_overrides(files.scenario);
  const executors::CodingAgent agent(std::move(config));
  const executors::ExecutionEnv env(executors::RepoContext{files.dir, {}}, false, "", "English");
  utils::Runtime runtime(2);
  std::size_t bytes = 0;
  bench::RateVsCat rate(bench::fastest_cat(files.lines));
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto spawned = bench::start_agent_run(runtime, agent, files.dir, env);
    if (!spawned) {
      state.SkipWithError("the fake agent did not start");
      break;
    }
    auto store = utils::MsgStore::create();
    bench::read_run_output(runtime, spawned->child.take_stdout(), store);
    rate.ran(std::chrono::steady_clock::now() - started);
    state.PauseTiming();
    spawned->child.wait();
    bytes = 0;
    for (const auto& msg : store->get_history())
      if (const auto* text = msg.as<utils::LogMsg::Stdout>()) bytes += text->text.size();
    state.ResumeTiming();
  }
  if (home)
    utils::env::set("HOME", *home);
  else
    utils::env::unset("HOME");
  state.counters["log_bytes"] = static_cast<double>(bytes);
  rate.report(state);
  state.SetItemsProcessed(state.iterations() * kAcpBenchChunks);
}
BENCHMARK(BM_AcpRunIntoTheStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CatOfTheAgentsBytes(benchmark::State& state) {
  AcpBenchFiles files;
  for (auto _ : state) {
    auto bytes = bench::cat_through_pipe(files.lines);
    if (!bytes) {
      state.SkipWithError("cat did not start");
      break;
    }
    benchmark::DoNotOptimize(*bytes);
  }
  state.SetItemsProcessed(state.iterations() * kAcpBenchChunks);
}
BENCHMARK(BM_CatOfTheAgentsBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

#endif
