// The five filtered record streams: a snapshot of one collection read from
// the database, the ready marker, then the live patches of the events store
// that concern the view. Each stream subscribes before its snapshot query
// runs, so a change committed meanwhile arrives as a live patch (perhaps
// repeating what the snapshot holds, which the client applies harmlessly).
#include "services/live/events/event_service.h"

#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/live/events/patches.h"
#include "services/live/events/types.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <mutex>
#include <unordered_map>

namespace zq::services::events {

namespace {

using boost::asio::awaitable;
using nlohmann::ordered_json;
using namespace db::models;
using Receiver = utils::Broadcast<utils::LogMsg>::Receiver;
using Filtered = std::optional<StreamItem>;  // nothing: the message is dropped

// Replaces the whole document at `path`, so a snapshot sent again after lag also clears records
// that have since gone. The value may be null, which the scratch stream uses for a missing record.
utils::LogMsg snapshot_msg(std::string_view path, ordered_json value) {
  ordered_json op = ordered_json::object();
  op["op"] = "replace";
  op["path"] = path;
  op["value"] = std::move(value);
  return utils::LogMsg::json_patch(ordered_json::array({std::move(op)}));
}

// A collection document: one member per record, keyed by id, in query order.
template <class R>
utils::LogMsg collection_snapshot(std::string_view path, const std::vector<R>& records) {
  // Starting from an explicit object makes an empty result {} and not null, so later "add" patches
  // below the path have a parent to go into.
  ordered_json doc = ordered_json::object();
  // ordered_json keeps insertion order, which carries the query's sorting to the client; a plain
  // json object would sort the members by id.
  for (const auto& r : records) doc[r.id.to_string()] = utils::json::to_ordered_json(r);
  return snapshot_msg(path, std::move(doc));
}

// Used both for the opening snapshot and after lag, so the two have the same shape. The same holds
// for the projects builder below.
utils::LogMsg build_tasks_snapshot(const std::vector<TaskWithAttemptStatus>& tasks) {
  return collection_snapshot("/tasks", tasks);
}

utils::LogMsg build_projects_snapshot(const std::vector<Project>& projects) {
  return collection_snapshot("/projects", projects);
}

// The first operation of a patch, which alone decides its fate.
struct FirstOp {
  // The pointers and views here borrow from the patch's JSON, so they hold only while some owner
  // keeps that patch alive.
  const ordered_json* whole = nullptr;
  std::string_view op;
  std::string_view path;
  const ordered_json* value = nullptr;  // null when absent
};

// Gives nothing for a missing, non-array or empty patch. A first operation that is not an object
// still gives a result, with `whole` set, `op` and `path` empty and `value` null, so filters must
// cope with empty fields.
std::optional<FirstOp> first_op(const utils::LogMsg::JsonPatch& patch) {
  const auto* ops = patch.operations.get();
  if (ops == nullptr || !ops->is_array() || ops->empty()) return std::nullopt;
  FirstOp out;
  out.whole = &ops->front();
  if (!out.whole->is_object()) return out;
  // get_ref yields a reference to the string inside the patch. Taking a copy with get would leave
  // the view pointing at a destroyed temporary.
  if (auto it = out.whole->find("op"); it != out.whole->end() && it->is_string())
    out.op = it->get_ref<const std::string&>();
  if (auto it = out.whole->find("path"); it != out.whole->end() && it->is_string())
    out.path = it->get_ref<const std::string&>();
  if (auto it = out.whole->find("value"); it != out.whole->end()) out.value = &*it;
  return out;
}

bool is_add_or_replace(std::string_view op) { return op == "add" || op == "replace"; }

// A clock set before 1970 counts as 0, since the negative count would otherwise become a huge
// unsigned number.
std::uint64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

// Snapshot, ready marker, then each live message through `filter`; a lag
// notice goes to `on_lag`. Ends when the events store is gone.
class FilteredStream : public utils::Stream<StreamItem> {
 public:
  FilteredStream(Receiver rx, utils::LogMsg snapshot) : rx_(std::move(rx)), snapshot_(std::move(snapshot)) {}

  // Hands out one item per call and keeps its place in the members: the first call gives the
  // snapshot, the second the ready marker, later ones wait on the receiver. Changes made during
  // the first two calls wait in the channel, so they come after the marker.
  awaitable<std::optional<StreamItem>> next() override {
    if (snapshot_) {
      StreamItem first(std::move(*snapshot_));
      // Moving the message out leaves the optional engaged, so without the reset the next call
      // would send an emptied snapshot.
      snapshot_.reset();
      co_return first;
    }
    if (!ready_sent_) {
      ready_sent_ = true;
      co_return StreamItem(utils::LogMsg::ready());
    }
    for (;;) {
      auto receiving = rx_.recv();
      auto received = co_await std::move(receiving);
      // An empty result here means the end of the stream, unlike an empty `item` below, which
      // means that one message is skipped.
      if (std::holds_alternative<utils::Closed>(received)) co_return std::nullopt;
      Filtered item;
      // A lag notice stands where the lost messages would have been; those still in the channel
      // are received after it.
      if (auto* lag = std::get_if<utils::Lagged>(&received)) {
        auto handling = on_lag(lag->skipped);
        item = co_await std::move(handling);
      } else {
        auto& msg = std::get<utils::LogMsg>(received);
        // Messages that are not patches pass unfiltered, whatever the view.
        if (!msg.is<utils::LogMsg::JsonPatch>()) co_return StreamItem(std::move(msg));
        // `op` stays valid when `msg` is moved into the filter: the JSON lives behind the patch's
        // shared pointer, and moving the message moves that pointer, not the JSON.
        auto op = first_op(*msg.as<utils::LogMsg::JsonPatch>());
        if (!op) continue;
        auto filtering = filter(std::move(msg), *op);
        item = co_await std::move(filtering);
      }
      // A dropped message goes round the loop again, so the caller waits until something concerns
      // its view or the feed closes.
      if (item) co_return item;
    }
  }

 protected:
  // `op` points into `msg`'s patch, which the filter may pass on whole.
  virtual awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) = 0;
  // By default the notice is swallowed and the lost messages are not made up for; the task and
  // project streams override this.
  virtual awaitable<Filtered> on_lag(std::uint64_t) { co_return std::nullopt; }

 private:
  Receiver rx_;
  std::optional<utils::LogMsg> snapshot_;
  bool ready_sent_ = false;
};

// The resynchronisation after lag of the task and project lists: a fresh
// snapshot at most once per cooldown.
class Resync {
 public:
  // `what` is kept as a view, so it must outlive the stream; the callers pass string literals.
  Resync(std::string_view what, std::chrono::seconds cooldown) : what_(what), cooldown_(cooldown) {}

  // Whether to resynchronise now; logs either way. `extra` goes after the fields.
  bool due(std::uint64_t skipped, std::string_view extra) {
    // Times are whole seconds. With a cooldown of 2 and a last resync at 100, a lag at 101 gives 1
    // and is skipped, and one at 102 gives 2 and is due. A clock that has gone back counts as no
    // time passed. As `last_` starts at 0, the first lag is due for any ordinary cooldown.
    const std::uint64_t now = unix_seconds_now();
    const std::uint64_t last = last_.load();
    const std::uint64_t since = now > last ? now - last : 0;
    if (since < static_cast<std::uint64_t>(cooldown_.count())) {
      spdlog::warn("{} stream lagged; skipping resync (cooldown) skipped={}{}", what_, skipped, extra);
      return false;
    }
    // Stored before the query runs, so a resync that fails uses up the cooldown too, and a failing
    // database is not asked again on every lag.
    last_.store(now);
    spdlog::warn("{} stream lagged; resyncing snapshot skipped={}{}", what_, skipped, extra);
    return true;
  }

  // Makes an error item, not an end: FilteredStream returns it like any other item, and a further
  // next() goes on receiving.
  StreamItem failed(const db::DbError& e) const {
    spdlog::error("failed to resync {} after lag error={}", what_, e.to_string());
    return std::unexpected(fmt::format("failed to resync {} after lag: {}", what_, e.to_string()));
  }

 private:
  std::string_view what_;
  std::chrono::seconds cooldown_;
  std::atomic<std::uint64_t> last_{0};
};

// The board of one project. Passes record patches for its tasks and also event patches about its
// tasks and their workspaces, looking up the project where the event names only a task.
class TasksStream final : public FilteredStream {
 public:
  TasksStream(Receiver rx, utils::LogMsg snapshot, utils::Uuid project_id, db::DBService db,
              std::chrono::seconds cooldown)
      : FilteredStream(std::move(rx), std::move(snapshot)),
        project_id_(project_id),
        db_(std::move(db)),
        resync_("tasks", cooldown) {}

 protected:
  awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) override {
    if (op.path.starts_with("/tasks/")) {
      // A removal carries just the id in its path, so its project cannot be told here; it passes
      // for tasks of other projects too.
      if (op.op == "remove") co_return StreamItem(std::move(msg));
      if (!is_add_or_replace(op.op) || op.value == nullptr) co_return std::nullopt;
      // A value that does not parse as a task is dropped, just like a task of another project.
      auto task = utils::json::from_ordered_json<TaskWithAttemptStatus>(*op.value);
      if (task && task->project_id == project_id_) co_return StreamItem(std::move(msg));
      co_return std::nullopt;
    }
    // Other paths may hold an event patch, recognised by its content and not by its path. Whatever
    // does not read as one is dropped, such as index progress.
    auto event = read_event_patch(*op.whole);
    if (!event) co_return std::nullopt;
    const auto& record = event->value.record;
    std::optional<utils::Uuid> task_id;
    // Tasks and deleted tasks carry their project and are settled at once. Workspaces carry a task
    // id, which leads to the lookup below; other record kinds are not part of this view.
    switch (record.tag()) {
      case RecordTag::TASK:
        if (std::get<Task>(record).project_id == project_id_) co_return StreamItem(std::move(msg));
        co_return std::nullopt;
      case RecordTag::DELETED_TASK:
        if (std::get<DeletedTask>(record).project_id == project_id_) co_return StreamItem(std::move(msg));
        co_return std::nullopt;
      case RecordTag::WORKSPACE: task_id = std::get<Workspace>(record).task_id; break;
      case RecordTag::DELETED_WORKSPACE: task_id = std::get<DeletedWorkspace>(record).task_id; break;
      default: co_return std::nullopt;
    }
    // A deleted workspace may come without a task, and then there is no project to compare.
    if (!task_id) co_return std::nullopt;
    auto looking_up = project_of(*task_id);
    auto project = co_await std::move(looking_up);
    // An empty optional compares unequal to any id, so a task that could not be found or read
    // drops the message.
    if (project == project_id_) co_return StreamItem(std::move(msg));
    co_return std::nullopt;
  }

  // Sends the full list again in place of the lost messages. Messages still in the channel follow
  // it and may repeat what it already holds.
  awaitable<Filtered> on_lag(std::uint64_t skipped) override {
    if (!resync_.due(skipped, " project_id=" + project_id_.to_string())) co_return std::nullopt;
    // The query runs elsewhere with references to these, so the stream must stay alive until it
    // has finished.
    const auto& pool = db_.pool();
    const auto& project_id = project_id_;
    auto querying = utils::run_blocking(
        [&pool, &project_id] { return Task::find_by_project_id_with_attempt_status(pool, project_id); });
    auto tasks = co_await std::move(querying);
    if (!tasks) co_return resync_.failed(tasks.error());
    co_return StreamItem(build_tasks_snapshot(*tasks));
  }

 private:
  // The project of a task, from the cache or the database; nothing when the
  // task is gone or cannot be read.
  awaitable<std::optional<utils::Uuid>> project_of(const utils::Uuid& task_id) {
    {
      // The inner block releases the lock before the co_await below; a coroutine may resume on
      // another thread, and a mutex must be unlocked by the thread that locked it.
      std::lock_guard lock(cache_mutex_);
      if (auto it = cache_.find(task_id); it != cache_.end()) co_return it->second;
    }
    const auto& pool = db_.pool();
    auto reading = utils::run_blocking([&pool, &task_id] { return Task::find_by_id(pool, task_id); });
    auto task = co_await std::move(reading);
    // The outer test catches a failed read, the inner one a missing task. Neither is cached, so
    // the next message about that task asks the database again.
    if (!task || !*task) co_return std::nullopt;
    std::lock_guard lock(cache_mutex_);
    // emplace leaves an existing entry as it is, so a second lookup of the same task that finishes
    // later does no harm.
    cache_.emplace(task_id, (*task)->project_id);
    co_return (*task)->project_id;
  }

  utils::Uuid project_id_;
  db::DBService db_;
  Resync resync_;
  std::mutex cache_mutex_;  // held for one lookup or insert, never across a read
  std::unordered_map<utils::Uuid, utils::Uuid> cache_;  // entries are never changed or removed
};

class ProjectsStream final : public FilteredStream {
 public:
  ProjectsStream(Receiver rx, utils::LogMsg snapshot, db::DBService db, std::chrono::seconds cooldown)
      : FilteredStream(std::move(rx), std::move(snapshot)), db_(std::move(db)), resync_("projects", cooldown) {}

 protected:
  awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) override {
    // The prefixes have no trailing slash, so a patch of the whole "/projects" document passes as
    // well as one of a single record. Event patches have other paths and are dropped here.
    if (op.path.starts_with("/projects") || op.path.starts_with("/pageindex_progress"))
      co_return StreamItem(std::move(msg));
    co_return std::nullopt;
  }

  // Reads through find_visible, as the opening snapshot does, so a resync shows the same selection
  // of projects.
  awaitable<Filtered> on_lag(std::uint64_t skipped) override {
    if (!resync_.due(skipped, "")) co_return std::nullopt;
    const auto& pool = db_.pool();
    auto querying = utils::run_blocking([&pool] { return Project::find_visible(pool); });
    auto projects = co_await std::move(querying);
    if (!projects) co_return resync_.failed(projects.error());
    co_return StreamItem(build_projects_snapshot(*projects));
  }

 private:
  db::DBService db_;
  Resync resync_;
};

// The workspace list, either of one archived state or of both. With a state chosen, a change of
// the flag moves a workspace into or out of the view, so patches may be rewritten.
class WorkspacesStream final : public FilteredStream {
 public:
  WorkspacesStream(Receiver rx, utils::LogMsg snapshot, std::optional<bool> archived)
      : FilteredStream(std::move(rx), std::move(snapshot)), archived_(archived) {}

 protected:
  awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) override {
    if (!op.path.starts_with("/workspaces")) co_return std::nullopt;
    // Passes unchanged when no state is chosen, and also when the operation has no object to look
    // at, as with removals.
    if (!archived_ || !is_add_or_replace(op.op) || op.value == nullptr || !op.value->is_object())
      co_return StreamItem(std::move(msg));
    auto flag = op.value->find("archived");
    if (flag == op.value->end() || !flag->is_boolean()) co_return StreamItem(std::move(msg));
    // With archived_ false, a "replace" whose flag is true becomes "remove", and one whose flag is
    // false becomes "add". The client may not hold a workspace that has just come into view, and
    // "replace" needs an existing member, while "add" also overwrites one.
    ordered_json rewritten = ordered_json::object();
    if (flag->get<bool>() == *archived_) {
      if (op.op == "add") co_return StreamItem(std::move(msg));
      rewritten["op"] = "add";
      rewritten["path"] = op.path;
      // The value is copied, because the incoming patch is const and may be shared with other
      // receivers.
      rewritten["value"] = *op.value;
    } else {
      rewritten["op"] = "remove";
      rewritten["path"] = op.path;
    }
    co_return StreamItem(utils::LogMsg::json_patch(ordered_json::array({std::move(rewritten)})));
  }

 private:
  // Empty means both states, with no rewriting.
  std::optional<bool> archived_;
};

// The processes of one session, as record patches and as event patches. Unless soft-deleted ones
// are shown, a dropped process reaches the client as a removal.
class ExecutionProcessesStream final : public FilteredStream {
 public:
  ExecutionProcessesStream(Receiver rx, utils::LogMsg snapshot, utils::Uuid session_id, bool show_soft_deleted)
      : FilteredStream(std::move(rx), std::move(snapshot)),
        session_id_(session_id),
        show_soft_deleted_(show_soft_deleted) {}

 protected:
  awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) override {
    if (op.path.starts_with("/execution_processes/")) {
      // The path holds no session, so removals pass for processes of every session.
      if (op.op == "remove") co_return StreamItem(std::move(msg));
      if (!is_add_or_replace(op.op) || op.value == nullptr) co_return std::nullopt;
      auto process = utils::json::from_ordered_json<ExecutionProcess>(*op.value);
      if (!process || process->session_id != session_id_) co_return std::nullopt;
      // The client may have received this process before it was dropped, so skipping the message
      // would leave it on show; a removal takes it out.
      if (process->dropped && !show_soft_deleted_)
        co_return StreamItem(utils::LogMsg{execution_process_patch::remove(process->id)});
      co_return StreamItem(std::move(msg));
    }
    auto event = read_event_patch(*op.whole);
    if (!event) co_return std::nullopt;
    const auto& record = event->value.record;
    // An event about a dropped process is turned into the removal of the record itself, and so the
    // event entry is not sent on.
    if (const auto* process = std::get_if<ExecutionProcess>(&record); process && process->session_id == session_id_) {
      if (!show_soft_deleted_ && process->dropped)
        co_return StreamItem(utils::LogMsg{execution_process_patch::remove(process->id)});
      co_return StreamItem(std::move(msg));
    }
    if (const auto* deleted = std::get_if<DeletedExecutionProcess>(&record);
        deleted && deleted->session_id == session_id_)
      co_return StreamItem(std::move(msg));
    co_return std::nullopt;
  }

 private:
  utils::Uuid session_id_;
  bool show_soft_deleted_;
};

// Follows one scratch, picked out by id and payload type together, as two types may share an id.
class ScratchStream final : public FilteredStream {
 public:
  ScratchStream(Receiver rx, utils::LogMsg snapshot, std::string id, std::string type)
      : FilteredStream(std::move(rx), std::move(snapshot)), id_(std::move(id)), type_(std::move(type)) {}

 protected:
  awaitable<Filtered> filter(utils::LogMsg msg, FirstOp op) override {
    // All scratches use the same path, so the value must identify the record. The object test has
    // to come first, as the lookups below need an object.
    if (!is_add_or_replace(op.op) || op.path != "/scratch" || op.value == nullptr || !op.value->is_object())
      co_return std::nullopt;
    auto id = op.value->find("id");
    auto payload = op.value->find("payload");
    if (id == op.value->end() || !id->is_string() || id->get_ref<const std::string&>() != id_) co_return std::nullopt;
    if (payload == op.value->end() || !payload->is_object()) co_return std::nullopt;
    auto type = payload->find("type");
    if (type == payload->end() || !type->is_string() || type->get_ref<const std::string&>() != type_)
      co_return std::nullopt;
    co_return StreamItem(std::move(msg));
  }

 private:
  std::string id_;
  std::string type_;
};

}  // namespace

EventService::EventService(std::shared_ptr<utils::MsgStore> msg_store, db::DBService db,
                           std::shared_ptr<EntryCounter> entry_count)
    : msg_store_(std::move(msg_store)), db_(std::move(db)), entry_count_(std::move(entry_count)) {}

// The ids and the database handle live in the coroutine frame, which lets the query hold
// references to them across the await; `db` is moved into the stream only afterwards. The cooldown
// is copied into the stream, so a later change affects just the streams opened after it.
awaitable<std::expected<EventStream, EventError>> EventService::stream_tasks_raw(utils::Uuid project_id) const {
  auto rx = msg_store_->subscribe_live();
  db::DBService db = db_;
  auto querying = utils::run_blocking(
      [&db, &project_id] { return Task::find_by_project_id_with_attempt_status(db.pool(), project_id); });
  auto tasks = co_await std::move(querying);
  if (!tasks) co_return std::unexpected(EventError{tasks.error()});
  co_return std::make_unique<TasksStream>(std::move(rx), build_tasks_snapshot(*tasks), project_id, std::move(db),
                                          resync_cooldown_);
}

awaitable<std::expected<EventStream, EventError>> EventService::stream_projects_raw() const {
  auto rx = msg_store_->subscribe_live();
  db::DBService db = db_;
  auto querying = utils::run_blocking([&db] { return Project::find_visible(db.pool()); });
  auto projects = co_await std::move(querying);
  if (!projects) co_return std::unexpected(EventError{projects.error()});
  co_return std::make_unique<ProjectsStream>(std::move(rx), build_projects_snapshot(*projects), std::move(db),
                                             resync_cooldown_);
}

// `limit` bounds the snapshot alone. The stream does not know it, so live "add" patches can take
// the list beyond it.
awaitable<std::expected<EventStream, EventError>> EventService::stream_workspaces_raw(
    std::optional<bool> archived, std::optional<std::int64_t> limit) const {
  auto rx = msg_store_->subscribe_live();
  db::DBService db = db_;
  auto querying =
      utils::run_blocking([&db, &archived, &limit] { return Workspace::find_all_with_status(db.pool(), archived, limit); });
  auto workspaces = co_await std::move(querying);
  if (!workspaces) co_return std::unexpected(EventError{workspaces.error()});
  co_return std::make_unique<WorkspacesStream>(std::move(rx), collection_snapshot("/workspaces", *workspaces),
                                               archived);
}

// The same flag goes to the query and to the stream, so that snapshot and live patches agree on
// dropped processes.
awaitable<std::expected<EventStream, EventError>> EventService::stream_execution_processes_for_session_raw(
    utils::Uuid session_id, bool show_soft_deleted) const {
  auto rx = msg_store_->subscribe_live();
  db::DBService db = db_;
  auto querying = utils::run_blocking([&db, &session_id, show_soft_deleted] {
    return ExecutionProcess::find_by_session_id(db.pool(), session_id, show_soft_deleted);
  });
  auto processes = co_await std::move(querying);
  if (!processes) co_return std::unexpected(EventError{processes.error()});
  co_return std::make_unique<ExecutionProcessesStream>(
      std::move(rx), collection_snapshot("/execution_processes", *processes), session_id, show_soft_deleted);
}

// Has no error result: a failed load is logged and opens the stream with a null value, which the
// client cannot tell from a scratch that does not exist.
awaitable<EventStream> EventService::stream_scratch_raw(utils::Uuid scratch_id, ScratchType scratch_type) const {
  auto rx = msg_store_->subscribe_live();
  db::DBService db = db_;
  auto loading = utils::run_blocking(
      [&db, &scratch_id, scratch_type] { return Scratch::find_by_id(db.pool(), scratch_id, scratch_type); });
  auto scratch = co_await std::move(loading);
  ordered_json value;  // null: no such scratch
  if (!scratch) {
    spdlog::warn("Failed to load scratch, treating as empty scratch_id={} scratch_type={} error={}",
                 scratch_id.to_string(), to_string(scratch_type), scratch.error().to_string());
  } else if (*scratch) {
    value = utils::json::to_ordered_json(**scratch);
  }
  // Id and type are passed as text because the filter compares them with the strings in the patch.
  co_return std::make_unique<ScratchStream>(std::move(rx), snapshot_msg("/scratch", std::move(value)),
                                            scratch_id.to_string(), std::string(to_string(scratch_type)));
}

}  // namespace zq::services::events
