// Cost of pushing into a live message store as readers subscribe, and of
// writing task-sized records as JSON.
#include "utils/async/msg_store.h"
#include "utils/json/record.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zq::utils;

void BM_MsgStorePush(benchmark::State& state) {
  auto store = MsgStore::create();
  std::vector<TryStream<LogMsg>> readers;
  // The streams are opened before timing starts and are never read, so the loop measures pushing
  // to subscribers that do not consume anything.
  for (int i = 0; i < state.range(0); ++i) readers.push_back(store->history_plus_stream());
  LogMsg msg = LogMsg::stdout_text(std::string(120, 'x'));
  for (auto _ : state) store->push(msg);
  state.SetItemsProcessed(state.iterations());
}
// The argument is the number of subscribers; 0 gives the cost of a push with none.
BENCHMARK(BM_MsgStorePush)->Arg(0)->Arg(1)->Arg(8);

enum class BenchStatus { todo, inprogress, inreview, done, cancelled };
BOOST_DESCRIBE_ENUM(BenchStatus, todo, inprogress, inreview, done, cancelled)

struct BenchTask {
  Uuid id;
  Uuid project_id;
  std::string title;
  std::optional<std::string> description;
  BenchStatus status = BenchStatus::todo;
  std::optional<Uuid> parent_workspace_id;
  std::optional<std::string> shared_task_id;
  Timestamp created_at;
  Timestamp updated_at;
  bool has_in_progress_attempt = false;
  bool last_attempt_failed = false;
  std::string executor;
};
// The empty parentheses mean no base classes. A field added to the struct but not to this list
// stays invisible to code that works from the description.
BOOST_DESCRIBE_STRUCT(BenchTask, (),
                      (id, project_id, title, description, status, parent_workspace_id, shared_task_id, created_at,
                       updated_at, has_in_progress_attempt, last_attempt_failed, executor))

void BM_WriteTasksAsJson(benchmark::State& state) {
  std::vector<BenchTask> tasks(10'000);
  for (auto& t : tasks) {
    t.id = Uuid::new_v4();
    t.project_id = Uuid::new_v4();
    t.title = "Add dark mode to the settings page";
    // The quotes around dark must be escaped in JSON, so the writer's escaping path is part of the
    // measurement.
    t.description = "The settings page should follow the system theme and offer a manual \"dark\" switch.";
    t.created_at = t.updated_at = now_utc();
    t.executor = "CLAUDE_CODE";
  }
  std::string out;
  for (auto _ : state) {
    // Without this the records would pile up across iterations. Clearing keeps the string's
    // capacity in practice, so later iterations reuse the buffer.
    out.clear();
    json::append_json(out, tasks);
    benchmark::DoNotOptimize(out.data());
  }
  // The tasks do not change, so the size of the last output stands for every iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteTasksAsJson)->Unit(benchmark::kMillisecond);

}  // namespace
