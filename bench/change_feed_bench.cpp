// The change feed's cost: 10,000 task inserts and then 10,000 updates (over
// 100 boards of 100 tasks) through the main pool with its change hooks,
// against the same through a pool without hooks (Arg 1 and 0; "published_s"
// is when the last patch reached the store); and how long 1,000 task patches
// take to reach every one of 1 or 100 task-list streams.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/db_service.h"
#include "db/models/task.h"
#include "db/query.h"
#include "services/live/events/event_service.h"
#include "services/live/events/patches.h"
#include "utils/async/runtime.h"

namespace {

using namespace zq;
using namespace std::chrono_literals;
using utils::Uuid;

// Measures the change feed from both ends over a real database in a temporary directory. Feed
// opens that database twice: a plain service, which the hook needs, and a main one whose pool
// carries either the event hook or one that does nothing. The write benchmark sends rows through
// the main pool and, when hooked, watches the shared store's history grow until the patches have
// arrived. The delivery benchmark skips the database while timing: it pushes one ready-made patch
// into the store and waits for reader coroutines to count it out. Stream readers must be
// subscribed before the first push.
constexpr int kRows = 10'000;
constexpr int kProjects = 100;
constexpr int kPatches = 1'000;

// Turns a database error into an exception, so a failed setup step or write cannot pass as a fast
// one. The `if constexpr` leaves the dereference uncompiled for a void result, which has no value
// to move out.
template <class T>
T check(std::expected<T, db::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zq-feed-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A data directory opened as the deployment opens it.
struct Feed {
  // Declared first and so destroyed last: the directory is removed only after both services below
  // have been destroyed.
  TempDir dir;
  // The config keeps this member's address, so a Feed has to stay where it was built.
  db::StartupGuards guards;
  db::DbConfig config;
  std::shared_ptr<utils::MsgStore> store = utils::MsgStore::create();
  std::shared_ptr<utils::TaskGroup> jobs = std::make_shared<utils::TaskGroup>();
  std::optional<db::DBService> plain;
  std::optional<db::DBService> main;

  Feed(const utils::Executor& ex, bool hooked) {
    config.data_dir = dir.path;
    config.guards = &guards;
    // Running an empty function here uses up the once flag, so a later call_once on it does
    // nothing. It has to come before the first connect.
    std::call_once(guards.backup_check, [] {});
    plain = check(db::DBService::connect(config));
    db::ConnectionHook hook;
    if (hooked)
      hook = services::events::EventService::create_hook(ex, store, std::make_shared<services::events::EntryCounter>(0),
                                                         *plain, jobs);
    else
      hook = [](db::Connection&) -> std::expected<void, db::DbError> { return {}; };
    // The unhooked case also goes through connect_with_hook, with a hook that only returns
    // success, so the two arguments differ in the hook's work and not in how the pool is opened.
    main = check(db::DBService::connect_with_hook(config, std::move(hook)));
  }
  // The hooks' jobs end before the database goes.
  ~Feed() {
    jobs->stop();
    utils::block_on(jobs->wait(std::chrono::seconds(10)));
  }
};

void BM_TaskWrites(benchmark::State& state) {
  const bool hooked = state.range(0) == 1;
  utils::Runtime runtime(4);
  double published = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto feed = std::make_unique<Feed>(runtime.executor(), hooked);
    const auto& pool = feed->main->pool();
    std::vector<Uuid> projects(kProjects);
    for (auto& p : projects) {
      p = Uuid::new_v4();
      check(db::execute(pool, "INSERT INTO projects (id, name) VALUES (?, 'p')", p));
    }
    std::vector<Uuid> ids(kRows);
    for (auto& id : ids) id = Uuid::new_v4();
    // Gives whatever the project inserts still publish in the background time to arrive, so that
    // it counts into `before` and not towards the tasks' patches.
    std::this_thread::sleep_for(50ms);
    const std::size_t before = feed->store->get_history().size();
    const auto start = std::chrono::steady_clock::now();
    state.ResumeTiming();
    // The remainder deals tasks out in turn: tasks 0, 100 and 200 go to project 0, task 101 to
    // project 1.
    for (std::size_t i = 0; i < ids.size(); ++i)
      check(db::execute(pool, "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", ids[i],
                        projects[i % projects.size()]));
    for (const auto& id : ids) check(db::execute(pool, "UPDATE tasks SET title = 'u' WHERE id = ?", id));
    // The benchmark's own time stops at the last write. The wait for the patches shows only in
    // published_s, which runs on its own clock from `start`.
    state.PauseTiming();
    // Expects one history entry per write, so 10,000 inserts and 10,000 updates must add 20,000 to
    // `before`. Without hooks there is nothing to wait for, and published_s is just the time of
    // the writes.
    if (hooked)
      while (feed->store->get_history().size() < before + 2 * kRows) std::this_thread::sleep_for(1ms);
    published = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closing the database and letting blocking work finish happen while the timer is paused.
    feed.reset();
    utils::wait_blocking_idle(10s);
    state.ResumeTiming();
  }
  state.counters["published_s"] = published;
}
BENCHMARK(BM_TaskWrites)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The coroutine owns its stream but only refers to `done`, which must outlive it. It ends after
// 1,002 messages or when the stream ends early, and counts itself finished either way, so the
// waiting benchmark thread is released.
boost::asio::awaitable<void> drain(services::events::EventStream stream, std::atomic<int>& done) {
  int seen = 0;
  while (seen < kPatches + 2) {  // the snapshot and the ready marker first
    auto next = stream->next();
    if (!co_await std::move(next)) break;
    ++seen;
  }
  done.fetch_add(1);
}

void BM_TaskStreamDelivery(benchmark::State& state) {
  const int subscribers = static_cast<int>(state.range(0));
  utils::Runtime runtime(4);
  Feed feed(runtime.executor(), true);
  services::events::EventService service(feed.store, *feed.main, std::make_shared<services::events::EntryCounter>(0));
  const Uuid project = Uuid::new_v4();
  check(db::execute(feed.main->pool(), "INSERT INTO projects (id, name) VALUES (?, 'p')", project));
  const Uuid task_id = Uuid::new_v4();
  check(db::execute(feed.main->pool(), "INSERT INTO tasks (id, project_id, title) VALUES (?, ?, 't')", task_id,
                    project));
  std::this_thread::sleep_for(100ms);
  auto task = **db::models::Task::find_by_id_with_attempt_status(feed.main->pool(), task_id);
  // Built once, before the rounds, so the timed part holds no query and no patch building.
  const utils::LogMsg patch{services::events::task_patch::replace(task)};
  for (auto _ : state) {
    state.PauseTiming();
    std::atomic<int> done{0};
    for (int i = 0; i < subscribers; ++i) {
      // Blocking until each stream is handed over means every reader is subscribed before the
      // first push.
      auto stream = utils::block_on(service.stream_tasks_raw(project));
      utils::spawn(runtime.executor(), drain(std::move(*stream), done), "bench reader");
    }
    state.ResumeTiming();
    for (int i = 0; i < kPatches; ++i) feed.store->push(patch);
    while (done.load() < subscribers) std::this_thread::yield();
  }
  // An item is one patch reaching one reader: 100 readers make 100,000 items a round.
  state.SetItemsProcessed(state.iterations() * kPatches * subscribers);
}
BENCHMARK(BM_TaskStreamDelivery)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
