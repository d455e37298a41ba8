// The row-change hooks and the jobs they start. SQLite calls the hooks on the
// thread running the statement, inside its transaction: they only read old
// column values, queue a change or a patch, and, once the commit is visible,
// start a job on the runtime; the jobs re-read rows through the hook-free pool
// on the blocking pool. The pool is in WAL mode, whose hook marks that moment.
#include "services/live/events/event_service.h"

#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/scratch.h"
#include "db/models/session.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/live/events/patches.h"
#include "services/live/events/types.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace zq::services::events {

namespace {

using namespace std::chrono_literals;
using namespace db::models;
using boost::asio::awaitable;

// The watched tables. A new enumerator needs its own case in on_preupdate, deleted_record and
// publish_row: in the last two, a value without a case leaves the switch and is treated as a
// project.
enum class HookTable { tasks, workspaces, execution_processes, scratch, projects };

// Exact, case-sensitive match on the name SQLite passes to the hooks. Nothing for a null name or
// an unwatched table such as sessions, and both callers then ignore the change.
std::optional<HookTable> hook_table(const char* name) {
  if (name == nullptr) return std::nullopt;
  if (std::strcmp(name, "tasks") == 0) return HookTable::tasks;
  if (std::strcmp(name, "workspaces") == 0) return HookTable::workspaces;
  if (std::strcmp(name, "execution_processes") == 0) return HookTable::execution_processes;
  if (std::strcmp(name, "scratch") == 0) return HookTable::scratch;
  if (std::strcmp(name, "projects") == 0) return HookTable::projects;
  return std::nullopt;
}

// What every hook of the main pool and every job shares.
struct Feed {
  utils::Executor executor;
  std::shared_ptr<utils::MsgStore> store;
  std::shared_ptr<EntryCounter> counter;
  // Jobs read through this pool, not through the connection that made the change, so they see a
  // row only once its commit is visible to others.
  db::DBService reread;
  std::shared_ptr<utils::TaskGroup> jobs;  // the owner's, which ends them
};

// A change as the update hook reports it: SQLite gives the rowid and no column values, so the job
// has to look the row up again.
struct RowChange {
  HookTable table;
  ChangeKind kind;
  std::int64_t rowid;
};

// One connection's hooks. Removals wait here for their transaction: pushed
// when it commits, dropped when it rolls back. Changed rows wait for the commit
// to be visible to other connections before their jobs re-read them. Used only
// on the thread that runs the connection's statement.
struct ConnectionHooks {
  std::shared_ptr<const Feed> feed;
  std::vector<JsonPatch> pending_removals;
  std::vector<RowChange> pending_changes;
};

// kKinds is indexed by the numeric value of kind(), so its order and length must follow that enum;
// a sixth kind without a name here would index past the end.
std::string debug_text(const db::DbError& e) {
  static constexpr std::array<std::string_view, 5> kKinds = {"Database", "PoolTimedOut", "RowNotFound",
                                                             "ColumnDecode", "Migration"};
  return fmt::format("{}(code: {}, message: \"{}\")", kKinds[static_cast<std::size_t>(e.kind())], e.code(),
                     e.message());
}

// The last alternative is taken with std::get, which throws if the variant holds something else,
// so a new alternative needs its own branch above it. Doubled braces print as single ones, giving
// TypeMismatch { expected: "A", actual: "B" }.
std::string debug_text(const ScratchError& e) {
  if (const auto* json = std::get_if<ScratchError::Json>(&e.value)) return fmt::format("Json(\"{}\")", json->text);
  if (const auto* sql = std::get_if<db::DbError>(&e.value)) return fmt::format("Database({})", debug_text(*sql));
  const auto& m = std::get<ScratchError::TypeMismatch>(e.value);
  return fmt::format("TypeMismatch {{ expected: \"{}\", actual: \"{}\" }}", m.expected, m.actual);
}

// Hands the re-read row to `publish`. False when the row is gone (the job
// tries again); a failed read is logged and counts as done.
template <class Fetched, class Publish>
bool with_fetched(std::string_view table, Fetched fetched, Publish&& publish) {
  // Two levels are tested: the outer one says whether the query worked, the inner one whether it
  // found a row. An error returns true, so the job neither tries again nor sends an event patch
  // for a row that may well exist.
  if (!fetched) {
    spdlog::error("Failed to fetch {}: {}", table, debug_text(fetched.error()));
    return true;
  }
  if (!*fetched) return false;
  publish(**fetched);
  return true;
}

void push(utils::MsgStore& store, JsonPatch patch) { store.push(utils::LogMsg{std::move(patch)}); }

// fetch_add returns the value before the addition, hence the + 1: a counter at 0 gives entry 1,
// the next call entry 2. The addition is atomic, so jobs running at the same time never share a
// number.
void publish_event(const Feed& feed, ChangeKind kind, RecordTypes record) {
  const std::uint64_t n = feed.counter->fetch_add(1) + 1;
  auto patch = make_event_patch(n, kind, std::move(record));
  feed.store->push(utils::LogMsg::json_patch(nlohmann::ordered_json::array({utils::json::to_ordered_json(patch)})));
}

// Stands in for a row that could not be found. Only the rowid is known by then, so the other ids
// stay empty and appear as null in the patch.
RecordTypes deleted_record(HookTable table, std::int64_t rowid) {
  switch (table) {
    case HookTable::tasks: return DeletedTask{rowid, {}, {}};
    case HookTable::workspaces: return DeletedWorkspace{rowid, {}};
    case HookTable::execution_processes: return DeletedExecutionProcess{rowid, {}, {}};
    case HookTable::scratch: return DeletedScratch{rowid, {}, {}};
    case HookTable::projects: break;
  }
  return DeletedProject{rowid, {}};
}

// Reads a column of the row being deleted. Valid only inside the pre-update callback, and SQLite
// owns the value, so the bytes must be turned into a Uuid before returning. Nothing for a value
// that is not a blob, or for an empty blob, whose data pointer is null.
std::optional<utils::Uuid> old_uuid(sqlite3* db, int column) {
  sqlite3_value* v = nullptr;
  if (sqlite3_preupdate_old(db, column, &v) != SQLITE_OK || v == nullptr) return std::nullopt;
  if (sqlite3_value_type(v) != SQLITE_BLOB) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
  const int size = sqlite3_value_bytes(v);
  if (data == nullptr || size < 0) return std::nullopt;
  return utils::Uuid::from_bytes({data, static_cast<std::size_t>(size)});
}

// Same rules as old_uuid, for a text column: the string is copied because SQLite's value does not
// outlive the callback.
std::optional<std::string> old_text(sqlite3* db, int column) {
  sqlite3_value* v = nullptr;
  if (sqlite3_preupdate_old(db, column, &v) != SQLITE_OK || v == nullptr) return std::nullopt;
  if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (text == nullptr) return std::nullopt;
  // sqlite3_value_bytes comes after sqlite3_value_text, so that it gives the length of the UTF-8
  // form just fetched.
  return std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// Only deletions matter here: the old id has to be read while the row still exists, since no later
// read by rowid could recover it. Inserts and updates are left to on_update.
void on_preupdate(void* ctx, sqlite3* db, int op, const char*, const char* table_name, sqlite3_int64, sqlite3_int64) {
  if (change_kind_from_sqlite(op) != ChangeKind::delete_) return;
  auto table = hook_table(table_name);
  if (!table) return;
  // Columns are read by position: the id must stay column 0 in all the watched tables, and the
  // scratch type column 1 of scratch. A row whose id cannot be read queues no removal.
  auto id = old_uuid(db, 0);
  if (!id) return;
  std::optional<JsonPatch> removal;
  switch (*table) {
    case HookTable::tasks: removal = task_patch::remove(*id); break;
    case HookTable::workspaces: removal = workspace_patch::remove(*id); break;
    case HookTable::execution_processes: removal = execution_process_patch::remove(*id); break;
    case HookTable::projects: removal = project_patch::remove(*id); break;
    // A scratch removal names the type as well as the id, so without a readable type nothing is
    // queued.
    case HookTable::scratch:
      if (auto type = old_text(db, 1)) removal = scratch_patch::remove(*id, *type);
      break;
  }
  if (removal) static_cast<ConnectionHooks*>(ctx)->pending_removals.push_back(std::move(*removal));
}

// Runs on the committing thread before the commit returns to its caller, so the removals are in
// the store by the time the writer goes on.
int on_commit(void* ctx) {
  auto& hooks = *static_cast<ConnectionHooks*>(ctx);
  // Emptying the queue here keeps a later commit on the same connection from publishing these
  // removals again.
  auto removals = std::exchange(hooks.pending_removals, {});
  for (auto& r : removals) push(*hooks.feed->store, std::move(r));
  return 0;  // let the commit go ahead
}

// Both queues must go: anything left would be published by the next transaction that commits on
// this connection, for changes that never happened.
void on_rollback(void* ctx) {
  auto& hooks = *static_cast<ConnectionHooks*>(ctx);
  hooks.pending_removals.clear();
  hooks.pending_changes.clear();
}

// ---- the row-change job ----------------------------------------------------------

// Reads the changed row and publishes it; false when the row was not found.
bool publish_task(const Feed& f, ChangeKind kind, std::int64_t rowid) {
  const auto& pool = f.reread.pool();
  // The hook knows only the rowid, so the first read finds the task and its id, and the second
  // fetches it by that id with its attempt status, the form the task patches carry.
  return with_fetched("task", Task::find_by_rowid(pool, rowid), [&](Task& task) {
    auto full = Task::find_by_id_with_attempt_status(pool, task.id);
    // If the second read fails or finds nothing, the plain task is not lost: it goes out as a
    // numbered event patch instead. Any kind other than insert becomes a replace.
    if (full && *full) push(*f.store, kind == ChangeKind::insert ? task_patch::add(**full) : task_patch::replace(**full));
    else publish_event(f, kind, RecordTypes(std::move(task)));
  });
}

// Publishes the workspace, then its task. The task goes out even when the read with status yields
// nothing, and the result is still true, so a partial publication is not repeated.
bool publish_workspace(const Feed& f, ChangeKind kind, std::int64_t rowid) {
  const auto& pool = f.reread.pool();
  return with_fetched("workspace", Workspace::find_by_rowid(pool, rowid), [&](const Workspace& workspace) {
    auto with_status = Workspace::find_by_id_with_status(pool, workspace.id);
    if (with_status && *with_status)
      push(*f.store, kind == ChangeKind::insert ? workspace_patch::add(**with_status)
                                                : workspace_patch::replace(**with_status));
    // A task is published with its attempt state, which a change to one of its workspaces can
    // alter; it already exists, so this is a replace even when the workspace is new.
    auto task = Task::find_by_id_with_attempt_status(pool, workspace.task_id);
    if (task && *task) push(*f.store, task_patch::replace(**task));
  });
}

// One process change gives up to three patches, in this order: the process, its task, its
// workspace. The last two carry state derived from the process. A failure in either is logged and
// does not stop the other or cause a retry.
bool publish_execution_process(const Feed& f, ChangeKind kind, std::int64_t rowid) {
  return with_fetched("execution_process", ExecutionProcess::find_by_rowid(f.reread.pool(), rowid),
                      [&](const ExecutionProcess& process) {
                        push(*f.store, kind == ChangeKind::insert ? execution_process_patch::add(process)
                                                                  : execution_process_patch::replace(process));
                        const auto session = process.session_id;
                        if (auto r = EventService::push_task_update_for_session(f.reread, *f.store, session); !r)
                          spdlog::error("Failed to push task update after execution process change: {}",
                                        debug_text(r.error()));
                        if (auto r = EventService::push_workspace_update_for_session(f.reread, *f.store, session); !r)
                          spdlog::error("Failed to push workspace update after execution process change: {}",
                                        debug_text(r.error()));
                      });
}

// Reading a scratch row also checks its payload against its type; a mismatch arrives as a
// ScratchError, which with_fetched logs without publishing.
bool publish_scratch(const Feed& f, ChangeKind kind, std::int64_t rowid) {
  return with_fetched("scratch", Scratch::find_by_rowid(f.reread.pool(), rowid), [&](const Scratch& scratch) {
    push(*f.store, kind == ChangeKind::insert ? scratch_patch::add(scratch) : scratch_patch::replace(scratch));
  });
}

bool publish_project(const Feed& f, ChangeKind kind, std::int64_t rowid) {
  return with_fetched("project", Project::find_by_rowid(f.reread.pool(), rowid), [&](const Project& p) {
    // A hidden project is sent as a removal whatever the change was, so an insert with hidden set
    // gives a remove. An update that clears the flag gives a replace.
    if (p.hidden) push(*f.store, project_patch::remove(p.id));
    else push(*f.store, kind == ChangeKind::insert ? project_patch::add(p) : project_patch::replace(p));
  });
}

// Runs on the blocking pool, as the reads below it block. True means the job is done, false that
// the row was not found.
bool publish_row(const Feed& f, HookTable table, ChangeKind kind, std::int64_t rowid) {
  switch (table) {
    case HookTable::tasks: return publish_task(f, kind, rowid);
    case HookTable::workspaces: return publish_workspace(f, kind, rowid);
    case HookTable::execution_processes: return publish_execution_process(f, kind, rowid);
    case HookTable::scratch: return publish_scratch(f, kind, rowid);
    case HookTable::projects: break;
  }
  return publish_project(f, kind, rowid);
}

// The feed is taken by value so that the coroutine frame keeps it alive after the connection that
// queued the change has closed. The job ends at the first read that returns true; when none does,
// it publishes the deleted record.
awaitable<void> process_row_change(std::shared_ptr<const Feed> feed, ChangeKind kind, std::int64_t rowid,
                                   HookTable table) {
  boost::asio::steady_timer timer(feed->executor, 5ms);
  co_await timer.async_wait(boost::asio::use_awaitable);
  if (kind == ChangeKind::delete_) co_return;  // the pre-update hook has published the removal
  // A task inserted by a transaction that has not committed yet is looked for
  // twice more, 5 ms and then 10 ms later.
  const int attempts = table == HookTable::tasks ? 3 : 1;
  // For a task that is never found, the reads start roughly 5, 10 and 20 ms into the job, plus the
  // time the reads take; other tables get the first one only.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // The reference is captured by the blocking call, which the coroutine awaits while its frame
    // still holds the feed.
    const Feed& f = *feed;
    auto reading = utils::run_blocking([&f, table, kind, rowid] { return publish_row(f, table, kind, rowid); });
    if (co_await std::move(reading)) co_return;
    // No wait after the last attempt, as no read would follow it.
    if (attempt + 1 < attempts) {
      timer.expires_after(5ms * (attempt + 1));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  }
  // Reached when the row was deleted again before it could be read. The kind is still that of the
  // original change, so an insert is reported with a deleted record.
  publish_event(*feed, kind, deleted_record(table, rowid));
}

// SQLite forbids using the connection from this callback to change the database, so it only
// queues. Deletions are queued too, but their job publishes nothing.
void on_update(void* ctx, int op, const char*, const char* table_name, sqlite3_int64 rowid) {
  auto table = hook_table(table_name);
  if (!table) return;
  // Changes are not merged: a row updated twice in one transaction is queued twice, and each job
  // reads the row as it is after the commit.
  static_cast<ConnectionHooks*>(ctx)->pending_changes.push_back({*table, change_kind_from_sqlite(op), rowid});
}

// SQLite's own auto-checkpoint lives in the WAL hook that this one replaces.
constexpr int kAutoCheckpointPages = 1000;

// Called once the commit is in the WAL and the write lock is released: a job
// started earlier (at the change or at the commit hook) could re-read the row
// before the commit is visible, under load, and publish its old values.
int on_wal_commit(void* ctx, sqlite3* db, const char* schema, int pages) {
  auto& hooks = *static_cast<ConnectionHooks*>(ctx);
  // The queue is emptied as the jobs are spawned, so each change gets one job. Each job receives
  // its own copy of the feed pointer and plain values, nothing that belongs to the connection.
  for (const auto& c : std::exchange(hooks.pending_changes, {}))
    hooks.feed->jobs->spawn(hooks.feed->executor, process_row_change(hooks.feed, c.kind, c.rowid, c.table),
                            "row change");
  // `pages` is the current length of the WAL: 999 pages do nothing, 1000 start a checkpoint. This
  // call is the passive kind, which does not wait for readers or writers. Its result is dropped
  // because an error returned from this hook would make the already committed statement report a
  // failure.
  if (pages >= kAutoCheckpointPages) sqlite3_wal_checkpoint(db, schema);
  return SQLITE_OK;
}

}  // namespace

db::ConnectionHook EventService::create_hook(const utils::Executor& executor,
                                             std::shared_ptr<utils::MsgStore> msg_store,
                                             std::shared_ptr<EntryCounter> entry_count, db::DBService reread_db,
                                             std::shared_ptr<utils::TaskGroup> jobs) {
  // One feed for the whole pool: the connections share the store, counter and jobs, while each has
  // its own queues.
  auto feed = std::make_shared<const Feed>(Feed{executor, std::move(msg_store), std::move(entry_count),
                                                std::move(reread_db), std::move(jobs)});
  return [feed](db::Connection& conn) -> std::expected<void, db::DbError> {
    // The queues must be per connection, since a commit or rollback may only touch the changes of
    // its own transaction.
    auto hooks = std::make_shared<ConnectionHooks>(ConnectionHooks{feed, {}, {}});
    sqlite3* handle = conn.raw_handle();
    // The five hooks work as a set on the same raw pointer: pre-update and update fill the queues,
    // commit and WAL empty them, rollback discards them. A connection holds one hook of each kind,
    // so registering another later would replace the one set here.
    sqlite3_preupdate_hook(handle, &on_preupdate, hooks.get());
    sqlite3_update_hook(handle, &on_update, hooks.get());
    sqlite3_commit_hook(handle, &on_commit, hooks.get());
    sqlite3_rollback_hook(handle, &on_rollback, hooks.get());
    sqlite3_wal_hook(handle, &on_wal_commit, hooks.get());
    // SQLite does not own the context pointer; handing the object to the connection keeps it alive
    // for as long as the hooks can fire. Moving the shared pointer leaves the address unchanged.
    conn.keep_until_closed(std::move(hooks));
    return {};
  };
}

namespace {

// The workspace a session belongs to; nothing when there is no such session.
std::expected<std::optional<utils::Uuid>, db::DbError> workspace_of_session(const db::Pool& pool,
                                                                            const utils::Uuid& session_id) {
  auto session = Session::find_by_id(pool, session_id);
  if (!session) return std::unexpected(session.error());
  // No such session is a successful answer with no value, kept apart from the failed query above.
  if (!*session) return std::nullopt;
  return (*session)->workspace_id;
}

}  // namespace

// Follows session, workspace and task, one query each. A query error is returned; a missing link
// returns success without a patch, since there is nothing to refresh.
std::expected<void, db::DbError> EventService::push_task_update_for_session(const db::DBService& db,
                                                                           utils::MsgStore& store,
                                                                           const utils::Uuid& session_id) {
  const auto& pool = db.pool();
  auto workspace_id = workspace_of_session(pool, session_id);
  if (!workspace_id) return std::unexpected(workspace_id.error());
  if (!*workspace_id) return {};
  auto workspace = Workspace::find_by_id(pool, **workspace_id);
  if (!workspace) return std::unexpected(workspace.error());
  if (!*workspace) return {};
  auto task = Task::find_by_id_with_attempt_status(pool, (*workspace)->task_id);
  if (!task) return std::unexpected(task.error());
  if (*task) push(store, task_patch::replace(**task));
  return {};
}

// One step shorter than the task version: the session already gives the workspace id, so the
// workspace is read directly with its status.
std::expected<void, db::DbError> EventService::push_workspace_update_for_session(const db::DBService& db,
                                                                                utils::MsgStore& store,
                                                                                const utils::Uuid& session_id) {
  const auto& pool = db.pool();
  auto workspace_id = workspace_of_session(pool, session_id);
  if (!workspace_id) return std::unexpected(workspace_id.error());
  if (!*workspace_id) return {};
  auto workspace = Workspace::find_by_id_with_status(pool, **workspace_id);
  if (!workspace) return std::unexpected(workspace.error());
  if (*workspace) push(store, workspace_patch::replace(**workspace));
  return {};
}

}  // namespace zq::services::events
