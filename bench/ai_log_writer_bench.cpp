// The interaction log writer's hot path: 1,000,000 records enqueued from
// eight threads while its flushes write into a database file, against
// pushing the same records onto a mutex-guarded vector. Reports how many
// records the full buffer dropped.
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/process_db.h"
#include "db/query.h"
#include "services/assistant/ai_log_writer/buffered_ai_log_writer.h"

namespace zq::bench {
namespace {

using services::ai_log_writer::BufferedAiLogWriter;
using services::ai_log_writer::CreateAiInteractionLog;

// Divides kRecords evenly: each thread pushes 125,000 records.
constexpr std::size_t kThreads = 8;
constexpr std::size_t kRecords = 1'000'000;

// Called on the pushing thread inside the timed part, so both benchmarks pay the same cost for
// building records.
CreateAiInteractionLog ai_log_record(std::size_t n) {
  return {.session_id = "session", .task_id = "task", .event_category = "message", .event_type = "message_sent",
          .direction = "outbound", .output_data = "answer " + std::to_string(n)};
}

// Runs `push` kRecords times over kThreads threads started together.
template <class Push>
void ai_log_from_threads(Push push) {
  // Holds the threads back until all eight have started, so they contend from the first push. The
  // barrier is declared before the vector because the threads use it by reference: the jthreads
  // join as the vector is destroyed, and this function therefore returns after the last push.
  std::barrier start(kThreads);
  std::vector<std::jthread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Strides give each thread its own numbers: thread 3 pushes 3, 11, 19 and so on. `push`
      // itself is shared and runs on all threads at once.
      for (std::size_t i = t; i < kRecords; i += kThreads) push(ai_log_record(i));
    });
}

void BM_AiLogWriterEnqueue(benchmark::State& state) {
  utils::Runtime runtime(2);
  std::int64_t stored = 0;
  for (auto _ : state) {
    // Each iteration gets a new database and writer, so the count below covers one run's records.
    state.PauseTiming();
    ProcessDb db;
    auto writer = BufferedAiLogWriter::create(*db.pool, runtime.executor());
    state.ResumeTiming();
    ai_log_from_threads([&](CreateAiInteractionLog r) { writer->enqueue(std::move(r)); });
    state.PauseTiming();
    // The shutdown is waited for before the rows are counted, with the clock stopped.
    boost::asio::co_spawn(runtime.executor(), writer->shutdown(std::chrono::seconds(60)), boost::asio::use_future).get();
    stored = *db::fetch_one<std::int64_t>(*db.pool, "SELECT count(*) FROM ai_interaction_logs");
    writer.reset();
    state.ResumeTiming();
  }
  // Figures of the last iteration, not a sum: 990,000 rows stored would report 10,000 dropped.
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["dropped"] = static_cast<double>(static_cast<std::int64_t>(kRecords) - stored);
}
BENCHMARK(BM_AiLogWriterEnqueue)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The vector starts empty each time, so its regrowth under the lock is part of the timing.
void BM_MutexVectorPush(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<CreateAiInteractionLog> records;
    ai_log_from_threads([&](CreateAiInteractionLog r) {
      std::lock_guard lock(mutex);
      records.push_back(std::move(r));
    });
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_MutexVectorPush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace zq::bench
