// The hook emitter's hot path, run on every tool use of every agent: events
// emitted from eight threads at once while its flushes post them to a
// loopback server standing for the hook route, against pushing the same
// events into a vector under one mutex.
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

#include "services/skills/hook_emitter/local_api_hook_emitter.h"
#include "tests/support/fake_http_server.h"

namespace zq::bench {
namespace {

using services::hook_emitter::LocalApiHookEmitter;
using Json = nlohmann::ordered_json;

constexpr std::size_t kHookThreads = 8;
constexpr std::size_t kHookEvents = 200'000;

struct HookBenchEvent {
  std::string name;
  Json event;
  Json context;
};

// Built once, on the first call; a static local's initialisation is thread-safe, so the eight
// threads can share the reference.
const Json& hook_bench_context() {
  static const Json context{{"taskId", "0b6c3f52-2f0e-4c1e-9a57-3f1d2f8f8a10"},
                            {"projectId", "7d9e8c1a-5b3f-4a2e-8c6d-1e0f2a3b4c5d"},
                            {"sessionKey", "c2f1e0d9-8b7a-4c6d-9e5f-4a3b2c1d0e9f"}};
  return context;
}

Json hook_bench_event(std::size_t n) {
  return Json{{"toolName", "Bash"}, {"params", {{"command", "cargo test -- case_" + std::to_string(n)}}}};
}

// Calls push from eight threads and returns only when all are done, as the vector of jthreads
// joins them on destruction. The barrier is declared before the vector, so it outlives the threads
// that wait on it. push has to bear concurrent calls.
template <class Push>
void hooks_from_threads(Push push) {
  std::barrier start(kHookThreads);
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < kHookThreads; ++t)
    threads.emplace_back([&, t] {
      // Holds every thread until all eight are running, so that they contend from the first event.
      start.arrive_and_wait();
      // Threads take interleaved shares without a shared counter: thread 3 pushes 3, 11, 19 and so
      // on, 25,000 events each. Building the event is part of the time in both benchmarks.
      for (std::size_t i = t; i < kHookEvents; i += kHookThreads) push(hook_bench_event(i));
    });
}

void BM_HookEmitterEmit(benchmark::State& state) {
  test::FakeHttpServer route([](const test::FakeRequest&) { return test::FakeResponse{.status = 202, .body = ""}; });
  utils::Runtime runtime(2);
  for (auto _ : state) {
    state.PauseTiming();
    // A new emitter for each iteration, so none starts with events queued by the last. The port
    // callback refers to route, which is declared first and so outlives it.
    auto emitter = LocalApiHookEmitter::create(
        runtime.executor(),
        services::hook_emitter::HookEmitterOptions{.read_port = [&route]() -> std::expected<std::uint16_t, std::error_code> {
          return route.port();
        }});
    state.ResumeTiming();
    hooks_from_threads([&](const Json& event) { emitter->emit("before_tool_call", event, hook_bench_context()); });
    state.PauseTiming();
    // Blocks this thread until the shutdown coroutine has finished on the runtime's threads, with
    // the clock paused, so only the emitting is timed.
    boost::asio::co_spawn(runtime.executor(), emitter->shutdown(std::chrono::seconds(60)), boost::asio::use_future).get();
    emitter.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kHookEvents));
}
// Real time, because the work is done on threads other than the one whose CPU time would be
// counted.
BENCHMARK(BM_HookEmitterEmit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HookMutexVectorPush(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<HookBenchEvent> events;
    hooks_from_threads([&](const Json& event) {
      // The copy is made before the lock is taken, so the mutex covers only the push into the
      // vector.
      HookBenchEvent e{"before_tool_call", event, hook_bench_context()};
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
    benchmark::DoNotOptimize(events.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kHookEvents));
}
BENCHMARK(BM_HookMutexVectorPush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace zq::bench
