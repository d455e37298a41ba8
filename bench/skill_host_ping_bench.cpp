// 10,000 "ping" calls to the project's skill host, 64 in flight: through
// JsonRpcClient (the manager's start included in neither figure), and the
// same request lines written and answers read over the host's pipes by a
// bare loop. The ratio of the two is the client's cost.
#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <future>
#include <string>
#include <vector>

#include "services/skills/skills/skill_host_manager.h"
#include "tests/support/skill_hosts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

namespace {

using namespace zq;
using Json = nlohmann::ordered_json;

constexpr int kSkillPingCalls = 10000;
constexpr int kSkillPingInFlight = 64;

// Each worker awaits its reply before sending the next ping, so the number of workers is the
// number in flight. The client is taken by value, so the coroutine frame keeps a share of it
// across suspensions. A failed call throws, and use_future carries the exception to the caller's
// get().
boost::asio::awaitable<void> skill_ping_worker(std::shared_ptr<services::skills::JsonRpcClient> client, int calls) {
  for (int i = 0; i < calls; ++i) {
    auto pinging = client->call("ping", utils::json::Value(Json::object()), 5000);
    auto pong = co_await std::move(pinging);
    if (!pong) throw std::runtime_error(pong.error().message());
  }
}

void BM_SkillHostPingThroughClient(benchmark::State& state) {
  test::TempDir dir;
  utils::env::set("ZQ_DATA_DIR", dir.path().string());
  services::skills::SkillHostManager manager(test::project_skill_host_entry(), test::test_runtime().executor());
  if (!test::on_test_runtime(manager.start())) {
    state.SkipWithError("the skill host did not start");
    return;
  }
  auto client = manager.rpc_client();
  for (auto _ : state) {
    std::vector<std::future<void>> workers;
    for (int w = 0; w < kSkillPingInFlight; ++w)
      workers.push_back(boost::asio::co_spawn(test::test_runtime().executor(),
                                              skill_ping_worker(client, kSkillPingCalls / kSkillPingInFlight),
                                              boost::asio::use_future));
    // Waits for each worker in turn, so an iteration lasts until the slowest is done; get()
    // rethrows a worker's error here.
    for (auto& w : workers) w.get();
  }
  // The division drops the remainder: 10000 / 64 is 156 calls per worker, so 156 * 64 = 9984 pings
  // are counted per iteration, not 10000.
  state.SetItemsProcessed(state.iterations() * (kSkillPingCalls / kSkillPingInFlight) * kSkillPingInFlight);
}
// Real time, because the pings run on the runtime and in the host process while this thread mostly
// waits.
BENCHMARK(BM_SkillHostPingThroughClient)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkillHostPingBareLoop(benchmark::State& state) {
  test::TempDir dir;
  utils::SpawnOptions options;
  options.argv = {"node", test::project_skill_host_entry().string()};
  options.stdin_mode = utils::StdioMode::pipe;
  options.stderr_mode = utils::StdioMode::null;
  options.env_set.emplace_back("ZQ_DATA_DIR", dir.path().string());
  auto child = utils::spawn(options);
  if (!child) {
    state.SkipWithError("node did not start");
    return;
  }
  const int in = child->stdin_fd(), out = child->stdout_fd();
  // Rounded down to 9984 like the client's run, so both figures cover the same number of pings.
  const int total = (kSkillPingCalls / kSkillPingInFlight) * kSkillPingInFlight;
  for (auto _ : state) {
    int sent = 0, answered = 0;
    std::string buffer;
    char chunk[65536];
    while (answered < total) {
      // Tops the window up to 64 unanswered requests. The first pass sends ids 1 to 64; if the
      // next read completes 10 answers, ids 65 to 74 follow. Once all are sent, the outer loop
      // only drains answers.
      while (sent < total && sent - answered < kSkillPingInFlight) {
        const auto line = R"({"jsonrpc":"2.0","method":"ping","params":{},"id":)" + std::to_string(++sent) + "}\n";
        (void)utils::write_without_sigpipe(in, line.data(), line.size());
      }
      const auto n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      // A read may end in the middle of a line, so the unfinished tail stays in the buffer for the
      // next read. The erase runs after the body, once the parse has finished with its view into
      // the buffer.
      for (std::size_t at; (at = buffer.find('\n')) != std::string::npos; buffer.erase(0, at + 1)) {
        benchmark::DoNotOptimize(Json::parse(std::string_view(buffer).substr(0, at)));
        ++answered;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * total);
  (void)utils::kill_process_group(*child);
}
BENCHMARK(BM_SkillHostPingBareLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
