// A Claude Code run of 100,000 stream-JSON lines end to end: from the fake
// agent's standard output through the protocol's read task, the log pipe and
// the message store to normalized conversation patches; against `cat` of the
// same lines through a pipe. Items are lines; rate_vs_cat is the run's rate
// as a share of cat's (the fastest of each, measured in the same process).
#ifdef ZQ_FAKE_AGENT_PATH

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent_run_output.h"
#include "cat_yardstick.h"
#include "claude_recorded_run.h"
#include "executors/agents/claude_code/log_processor.h"
#include "executors/coding_agent.h"
#include "utils/async/msg_store.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace zq;

// Writes the recorded run to disk with a scenario that makes the fake agent print it, then times
// the run from starting the agent to the end of normalizing. The runtime reads the agent's output
// into a message store while a separate thread normalizes from that store, so both stages overlap
// as the lines arrive. A second benchmark sends the same file through cat alone. The directory is
// named after the process id, and each benchmark function builds the files anew and removes them
// when it returns.
struct ProtocolBenchFiles {
  fs::path dir = fs::temp_directory_path() / ("zq-claude-protocol-" + std::to_string(::getpid()));
  fs::path lines = dir / "run.jsonl";
  fs::path scenario = dir / "scenario.jsonl";
  ProtocolBenchFiles() {
    fs::create_directories(dir);
    std::ofstream out(lines);
    for (const auto& line : bench::recorded_run()) out << line << '\n';
    // The agent holds back its output until a prompt has come, then prints the whole file. The
    // path goes through the JSON library so that special characters in it are escaped.
    std::ofstream(scenario) << R"({"action":"await_prompt"})" << '\n'
                            << nlohmann::json{{"action", "print_file"}, {"path", lines.string()}}.dump() << '\n';
  }
  ~ProtocolBenchFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_ClaudeRunToPatches(benchmark::State& state) {
  ProtocolBenchFiles files;
  executors::agents::claude_code::ClaudeCode config;
  config.dangerously_skip_permissions = true;
  config.cmd = bench::fake_agent_overrides(files.scenario);
  const executors::CodingAgent agent(std::move(config));
  const executors::ExecutionEnv env(executors::RepoContext{files.dir, {}}, false, "", "English");
  utils::Runtime runtime(2);
  std::size_t patches = 0;
  // Cat is measured here, before the loop, so its ten passes stay out of the benchmark's time.
  bench::RateVsCat rate(bench::fastest_cat(files.lines));
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto spawned = bench::start_agent_run(runtime, agent, files.dir, env);
    if (!spawned) {
      state.SkipWithError("the fake agent did not start");
      break;
    }
    auto store = utils::MsgStore::create();
    asio::io_context normalizing;
    // Has to come before the thread starts: io_context::run returns at once when it has no work.
    executors::agents::claude_code::ClaudeLogProcessor::process_logs(
        store, files.dir, executors::logs::EntryIndexProvider(), false, normalizing.get_executor());
    std::thread normalizer([&] { normalizing.run(); });
    bench::read_run_output(runtime, spawned->child.take_stdout(), store);
    // The join returns when the context has run out of work, so the time taken below covers
    // normalizing and not just reading.
    normalizer.join();
    rate.ran(std::chrono::steady_clock::now() - started);
    state.PauseTiming();
    spawned->child.wait();
    // Reset each round, so the counter shows the patches of the last round and not a sum over all
    // three.
    patches = 0;
    for (const auto& msg : store->get_history()) patches += msg.is<utils::LogMsg::JsonPatch>();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  rate.report(state);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::recorded_run().size()));
}
BENCHMARK(BM_ClaudeRunToPatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CatOfTheSameLines(benchmark::State& state) {
  ProtocolBenchFiles files;
  for (auto _ : state) {
    auto bytes = bench::cat_through_pipe(files.lines);
    if (!bytes) {
      state.SkipWithError("cat did not start");
      break;
    }
    benchmark::DoNotOptimize(*bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::recorded_run().size()));
}
BENCHMARK(BM_CatOfTheSameLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

#endif
