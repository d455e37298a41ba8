// Starting an agent from its configuration record (override, command build,
// resolution, environment, spawn, prompt) until its first line of output,
// against posix_spawn of the same program with only its scenario. The fake
// agent prints one line and exits; reaping it is left out of both timings.
#ifdef ZQ_FAKE_AGENT_PATH

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "executors/coding_agent.h"
#include "utils/async/runtime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zq;

struct Scenario {
  fs::path dir = fs::temp_directory_path() / ("zq-agent-start-" + std::to_string(::getpid()));
  fs::path file = dir / "scenario.jsonl";
  Scenario() {
    fs::create_directories(dir);
    std::ofstream(file) << R"({"action":"print","text":"ready"})" << '\n';
  }
  ~Scenario() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string first_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void BM_RecordToFirstLine(benchmark::State& state) {
  Scenario scenario;
  // Droid's own start: its command line, then the whole prompt written to the
  // fake, which reads it before printing.
  executors::agents::droid::Droid config;
  config.cmd.base_command_override = std::string(ZQ_FAKE_AGENT_PATH) + " --scenario " + scenario.file.string();
  const executors::CodingAgent agent(std::move(config));
  const executors::ExecutionEnv env(executors::RepoContext{scenario.dir, {}}, false, "", "en");
  for (auto _ : state) {
    auto spawned = utils::block_on(agent.spawn(scenario.dir, "Fix the bug.", env));
    if (!spawned || first_line(spawned->child.stdout_fd()) != "ready") {
      state.SkipWithError("the fake agent did not start");
      break;
    }
    state.PauseTiming();
    spawned->child.wait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RecordToFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosixSpawnToFirstLine(benchmark::State& state) {
  Scenario scenario;
  std::string program = ZQ_FAKE_AGENT_PATH, flag = "--scenario", file = scenario.file.string();
  char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
  for (auto _ : state) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) break;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    const bool ok = rc == 0 && first_line(out[0]) == "ready";
    state.PauseTiming();
    ::close(out[0]);
    if (rc == 0) ::waitpid(pid, nullptr, 0);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the fake agent did not start");
      break;
    }
  }
}
BENCHMARK(BM_PosixSpawnToFirstLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#endif
