/*
 * Moves one process's messages from its store to the database: StoreOrder yields them in order,
 * LogWriter gathers output lines into batches, and ids and conversation patches are handled as
 * they come up. Pending lines are flushed when the batch is full, when no message waits, and at
 * Finished, so a quiet process has no rows outstanding. Each step is awaited before the next
 * message is taken, which keeps the writer's state free of overlapping use. Once persisting ends,
 * a separate task asks for the run's entries so that the replay is kept.
 */
#include "services/attempts/container/log_persistence.h"

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_logs.h"
#include "db/transaction.h"
#include "executors/logs/patch.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/kept_replay.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcessLogs;

// Lines only gather in add(); the caller must check full() and flush. Nothing may be added while a
// flush is awaited, as the blocking job reads pending_ through `this`.
class LogWriter {
 public:
  LogWriter(db::Pool pool, utils::Uuid id) : pool_(std::move(pool)), id_(id) {}

  void add(std::string line) { pending_.push_back(std::move(line)); }
  bool full() const { return pending_.size() >= kLogBatchRows; }

  // Writes what is pending; false once the task must stop.
  boost::asio::awaitable<bool> flush() {
    if (pending_.empty()) co_return true;
    auto op = utils::run_blocking([this] { return write_pending(); });
    const bool go_on = co_await std::move(op);
    // Cleared whatever the outcome: a row refused in the one-by-one pass is dropped, not tried
    // again with the next batch.
    pending_.clear();
    co_return go_on;
  }

 private:
  // Tries one transaction first. If a row is refused the whole batch rolls back, so the second
  // pass starts with none of these lines stored and duplicates nothing. With 512 lines and one
  // refused in the middle, the other 511 are stored singly and the count goes to 1, then back to 0
  // at the next success.
  bool write_pending() {
    if (write_batch()) {
      failures_ = 0;
      return true;
    }
    // One by one, so that each failed row counts as the task's rules say.
    for (const auto& line : pending_) {
      auto written = ExecutionProcessLogs::append_log_line(pool_, id_, line);
      if (written) {
        failures_ = 0;
        continue;
      }
      ++failures_;
      // Only the first three failures of a streak are logged, so a dead database does not flood
      // the log.
      if (failures_ <= 3)
        spdlog::error("Failed to append log line for execution {}: {}", id_.to_string(), written.error().to_string());
      if (failures_ >= kMaxConsecutiveLogFailures) {
        spdlog::error("Stopping log persistence for execution {} after {} consecutive failures", id_.to_string(),
                      failures_);
        return false;
      }
    }
    return true;
  }

  bool write_batch() {
    auto tx = db::Transaction::begin(pool_);
    if (!tx) return false;
    for (const auto& line : pending_)
      if (!ExecutionProcessLogs::append_log_line(*tx, id_, line)) return false;  // rolled back when dropped
    return tx->commit().has_value();
  }

  db::Pool pool_;
  utils::Uuid id_;
  std::vector<std::string> pending_;
  // Kept across flushes: 12 failures ending one batch and 8 opening the next make 20 and stop the
  // task.
  std::uint32_t failures_ = 0;  // consecutive failed row writes
};

// Messages in store order: the snapshot, then the live queue.
class StoreOrder {
 public:
  explicit StoreOrder(utils::MsgStore::LosslessReader reader) : reader_(std::move(reader)) {}

  // The next message if one waits; nothing when the caller would have to wait.
  std::optional<utils::LogMsg> ready() {
    if (pos_ < reader_.history.size()) return std::move(reader_.history[pos_++]);
    return reader_.live.try_next();
  }
  // Call only after ready() gave nothing; it looks at the live queue alone and would overtake
  // history not yet handed out.
  boost::asio::awaitable<std::optional<utils::LogMsg>> wait() { return reader_.live.next(); }
  bool closed() const { return pos_ >= reader_.history.size() && reader_.live.closed(); }

 private:
  utils::MsgStore::LosslessReader reader_;
  std::size_t pos_ = 0;
};

}  // namespace

boost::asio::awaitable<void> persist_raw_logs(std::shared_ptr<utils::MsgStore> store, utils::Uuid id,
                                              std::optional<TokenRecordingHint> token_hint, db::Pool pool,
                                              std::shared_ptr<EntrySteps> entry_steps) {
  if (!store) co_return;
  StoreOrder messages(store->lossless_reader());
  store.reset();  // the host's handle decides when the store ends
  LogWriter writer(pool, id);
  ExecutionContextCache context;

  for (;;) {
    auto msg = messages.ready();
    if (!msg) {
      // Written before waiting, since the next message may be long in coming; closed() is checked
      // afterwards, so the last lines are stored before the task ends.
      if (!co_await writer.flush()) co_return;
      if (messages.closed()) co_return;
      auto waiting = messages.wait();
      msg = co_await std::move(waiting);
      if (!msg) co_return;
    }
    const auto& value = msg->value;
    if (msg->is<utils::LogMsg::Stdout>() || msg->is<utils::LogMsg::Stderr>()) {
      writer.add(msg->to_json() + "\n");
      if (writer.full() && !co_await writer.flush()) co_return;
    } else if (const auto* session = std::get_if<utils::LogMsg::SessionId>(&value)) {
      auto op = utils::run_blocking(
          [&] { return db::models::CodingAgentTurn::update_agent_session_id(pool, id, session->id); });
      // A failed id update is only logged; it does not count towards the failures that stop the
      // task.
      if (auto updated = co_await std::move(op); !updated)
        spdlog::error("Failed to update agent_session_id {} for execution process {}: {}", session->id,
                      id.to_string(), updated.error().to_string());
    } else if (const auto* message = std::get_if<utils::LogMsg::MessageId>(&value)) {
      auto op = utils::run_blocking(
          [&] { return db::models::CodingAgentTurn::update_agent_message_id(pool, id, message->id); });
      if (auto updated = co_await std::move(op); !updated)
        spdlog::error("Failed to update agent_message_id {} for execution process {}: {}", message->id,
                      id.to_string(), updated.error().to_string());
    } else if (const auto* patch = std::get_if<utils::LogMsg::JsonPatch>(&value)) {
      if (auto entry = executors::logs::extract_normalized_entry_from_patch(*patch)) {
        auto op = entry_steps->handle(entry->second, id, token_hint, context);
        co_await std::move(op);
      }
    } else if (msg->is<utils::LogMsg::Finished>()) {
      // The result does not matter here, as the task ends either way; messages after Finished are
      // not read.
      co_await writer.flush();
      co_return;
    }
  }
}

namespace {

// The finished run's conversation replayed from its stored rows once, so that
// it is kept before anyone opens it.
boost::asio::awaitable<void> keep_finished_replay(ContainerService& container, utils::Uuid id) {
  const db::Pool& pool = container.db().pool();
  auto checking = utils::run_blocking([&] { return keepable_dir(pool, id).has_value(); });
  if (!co_await std::move(checking)) co_return;
  // The page, asked for with a limit of 0, is thrown away; what counts is that
  // get_normalized_entries keeps a whole replay on its way. It does not replay when one already
  // stands or while the host still holds the live store.
  auto replaying = container.get_normalized_entries(id, std::nullopt, 0, false);
  co_await std::move(replaying);
}

// The rows are written whole before the replay is kept: a task of its own,
// as whoever waits for the rows need not wait for it.
boost::asio::awaitable<void> persist_then_keep(ContainerService& container, utils::Executor ex,
                                               boost::asio::awaitable<void> persisting, utils::Uuid id) {
  co_await std::move(persisting);
  container.tasks().spawn(ex, keep_finished_replay(container, id), "replay keeping");
}

}  // namespace

utils::TaskHandle ContainerService::spawn_stream_raw_logs_to_db(const utils::Executor& ex,
                                                                utils::Uuid execution_process_id,
                                                                std::optional<TokenRecordingHint> token_hint) {
  // The store is looked up while the arguments are built, before the task runs, so the host may
  // let go of it afterwards.
  return tasks_.spawn(
      ex,
      persist_then_keep(*this, ex,
                        persist_raw_logs(get_msg_store_by_id(execution_process_id), execution_process_id,
                                         std::move(token_hint), db().pool(), hooks().entry_steps),
                        execution_process_id),
      "log persistence");
}

}  // namespace zq::services::container
