// The change feed. Every insert, update and delete of a task, project,
// workspace, execution process or scratch row made through the main pool
// becomes a JSON Patch in one events store, published by SQLite hooks that
// `create_hook` installs on each connection of that pool (never by the code
// that makes the change). The store is read whole (GET /api/events) or
// through the five filtered record streams below: a snapshot, the ready
// marker, then the live patches that concern the view.
// Copies share the store, the main database and the entry counter;
// thread-safe. Each stream is owned by the one task that reads it.
#pragma once

#include "db/db_service.h"
#include "db/error.h"
#include "utils/async/log_msg.h"
#include "utils/async/msg_store.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"
#include "utils/async/task_group.h"
#include "utils/values/uuid.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zq::db::models {
enum class ScratchType;
}

namespace zq::services::events {

// Numbers the event patches ("/entries/<n>") from 1 within a run.
using EntryCounter = std::atomic<std::uint64_t>;

// A stream item: a message, or the text of a failed resynchronisation.
using StreamItem = std::expected<utils::LogMsg, std::string>;
using EventStream = utils::BoxedStream<StreamItem>;

// A snapshot query failed; displays as the database error.
struct EventError {
  db::DbError error;
  std::string to_string() const { return error.to_string(); }
};

class EventService {
 public:
  static constexpr std::chrono::seconds kResyncCooldown{5};

  EventService(std::shared_ptr<utils::MsgStore> msg_store, db::DBService db, std::shared_ptr<EntryCounter> entry_count);

  // The after-connect step of the main pool: installs the change hooks on each
  // connection it opens. Their jobs run on `executor` as tasks of `jobs` (the
  // deployment's, whose end stops and awaits them; a change committed after
  // that is not published) and re-read changed rows through `reread_db`,
  // whose connections must carry no hooks.
  static db::ConnectionHook create_hook(const utils::Executor& executor, std::shared_ptr<utils::MsgStore> msg_store,
                                        std::shared_ptr<EntryCounter> entry_count, db::DBService reread_db,
                                        std::shared_ptr<utils::TaskGroup> jobs);

  // Publish again the task (resp. workspace) a session belongs to; nothing
  // when a link is missing. Block: call on the blocking pool.
  static std::expected<void, db::DbError> push_task_update_for_session(const db::DBService& db,
                                                                       utils::MsgStore& store,
                                                                       const utils::Uuid& session_id);
  static std::expected<void, db::DbError> push_workspace_update_for_session(const db::DBService& db,
                                                                            utils::MsgStore& store,
                                                                            const utils::Uuid& session_id);

  // ---- the filtered record streams ----
  boost::asio::awaitable<std::expected<EventStream, EventError>> stream_tasks_raw(utils::Uuid project_id) const;
  boost::asio::awaitable<std::expected<EventStream, EventError>> stream_projects_raw() const;
  boost::asio::awaitable<std::expected<EventStream, EventError>> stream_workspaces_raw(
      std::optional<bool> archived, std::optional<std::int64_t> limit) const;
  boost::asio::awaitable<std::expected<EventStream, EventError>> stream_execution_processes_for_session_raw(
      utils::Uuid session_id, bool show_soft_deleted) const;
  // A missing or unreadable scratch opens with a null snapshot.
  boost::asio::awaitable<EventStream> stream_scratch_raw(utils::Uuid scratch_id, db::models::ScratchType scratch_type) const;

  const std::shared_ptr<utils::MsgStore>& msg_store() const { return msg_store_; }
  const db::DBService& db() const { return db_; }
  const std::shared_ptr<EntryCounter>& entry_count() const { return entry_count_; }

  // How long the task and project streams wait between two resynchronisations after lag.
  void set_resync_cooldown(std::chrono::seconds cooldown) { resync_cooldown_ = cooldown; }

 private:
  std::shared_ptr<utils::MsgStore> msg_store_;
  db::DBService db_;
  std::shared_ptr<EntryCounter> entry_count_;
  std::chrono::seconds resync_cooldown_ = kResyncCooldown;
};

}  // namespace zq::services::events
