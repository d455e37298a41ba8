// A Claude Code run of 100,000 stream-JSON lines end to end: from the fake
// agent's standard output through the protocol's read task, the log pipe and
// the message store to normalized conversation patches; against `cat` of the
// same lines through a pipe. Items are lines; compare the two rates.
#ifdef ZQ_FAKE_AGENT_PATH

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include "claude_recorded_run.h"
#include "executors/agents/claude_code/log_processor.h"
#include "executors/coding_agent.h"
#include "utils/msg_store.h"
#include "utils/pipe_reader.h"
#include "utils/text.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace zq;

struct ProtocolBenchFiles {
  fs::path dir = fs::temp_directory_path() / ("zq-claude-protocol-" + std::to_string(::getpid()));
  fs::path lines = dir / "run.jsonl";
  fs::path scenario = dir / "scenario.jsonl";
  ProtocolBenchFiles() {
    fs::create_directories(dir);
    std::ofstream out(lines);
    for (const auto& line : bench::recorded_run()) out << line << '\n';
    std::ofstream(scenario) << R"({"action":"await_prompt"})" << '\n'
                            << nlohmann::json{{"action", "print_file"}, {"path", lines.string()}}.dump() << '\n';
  }
  ~ProtocolBenchFiles() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

asio::awaitable<std::optional<std::expected<executors::SpawnedChild, executors::ExecutorError>>> protocol_bench_spawn(
    const executors::CodingAgent& agent, const fs::path& dir, const executors::ExecutionEnv& env) {
  auto spawning = agent.spawn(dir, "Go.", env);
  co_return co_await std::move(spawning);
}

// The run's output read into the store as the orchestration reads it.
asio::awaitable<void> protocol_bench_pump(int fd, std::shared_ptr<utils::MsgStore> store) {
  auto reader = utils::PipeReader::open(co_await asio::this_coro::executor, fd);
  utils::Utf8ChunkDecoder decoder;
  std::string chunk;
  while (reader) {
    chunk.clear();
    auto reading = reader->read_some(chunk, 65536);
    auto more = co_await std::move(reading);
    if (!more || !*more) break;
    store->push(utils::LogMsg::stdout_text(decoder.decode(chunk)));
  }
  store->push(utils::LogMsg::finished());
}

void BM_ClaudeRunToPatches(benchmark::State& state) {
  ProtocolBenchFiles files;
  executors::agents::claude_code::ClaudeCode config;
  config.dangerously_skip_permissions = true;
  config.cmd.base_command_override = std::string("'") + ZQ_FAKE_AGENT_PATH + "'";
  config.cmd.env = std::map<std::string, std::string>{{"FAKE_AGENT_SCENARIO", files.scenario.string()}};
  const executors::CodingAgent agent(std::move(config));
  const executors::ExecutionEnv env(executors::RepoContext{files.dir, {}}, false, "", "English");
  utils::Runtime runtime(2);
  std::size_t patches = 0;
  for (auto _ : state) {
    auto started = asio::co_spawn(runtime.executor(), protocol_bench_spawn(agent, files.dir, env), asio::use_future).get();
    auto& spawned = *started;
    if (!spawned) {
      state.SkipWithError("the fake agent did not start");
      break;
    }
    auto store = utils::MsgStore::create();
    asio::io_context normalizing;
    executors::agents::claude_code::ClaudeLogProcessor::process_logs(
        store, files.dir, executors::logs::EntryIndexProvider(), false, normalizing.get_executor());
    std::thread normalizer([&] { normalizing.run(); });
    auto pumped = asio::co_spawn(runtime.executor(), protocol_bench_pump(spawned->child.take_stdout(), store),
                                 asio::use_future);
    pumped.get();
    normalizer.join();
    state.PauseTiming();
    spawned->child.wait();
    patches = 0;
    for (const auto& msg : store->get_history()) patches += msg.is<utils::LogMsg::JsonPatch>();
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(patches);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::recorded_run().size()));
}
BENCHMARK(BM_ClaudeRunToPatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CatOfTheSameLines(benchmark::State& state) {
  ProtocolBenchFiles files;
  for (auto _ : state) {
    auto child = utils::spawn({.argv = {"cat", files.lines.string()}});
    if (!child) {
      state.SkipWithError("cat did not start");
      break;
    }
    std::size_t bytes = 0;
    char buf[65536];
    for (ssize_t n; (n = ::read(child->stdout_fd(), buf, sizeof buf)) > 0;) bytes += static_cast<std::size_t>(n);
    child->wait();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bench::recorded_run().size()));
}
BENCHMARK(BM_CatOfTheSameLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

#endif
