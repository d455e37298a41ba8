// Approvals: the one registry of tool approvals, shared by every execution.
// An agent's request waits here until the user answers it, its deadline
// passes or its executor withdraws it; meanwhile the tool-use entry of the
// conversation shows `pending_approval`, and the end rewrites it through a
// replace patch in the execution's live store.
//
// The time-out watchers are the registry's own tasks: its owner's end
// (shutdown) stops them and waits for them.
//
// Cheap to copy: copies share the state. Thread-safe: `pending` and
// `completed` are sharded maps whose locks are held for one single-key step,
// never across a wait. Whoever removes an approval from `pending` ends it;
// every other party then finds it gone and does nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/db_service.h"
#include "db/error.h"
#include "executors/logs/entry.h"
#include "services/attempts/container/msg_stores.h"
#include "utils/async/msg_store.h"
#include "utils/async/oneshot.h"
#include "utils/async/sharded_map.h"
#include "utils/async/task_group.h"
#include "utils/values/approvals.h"
#include "utils/values/uuid.h"

namespace zq::services::approvals {

using boost::asio::awaitable;

struct ApprovalError {
  struct NotFound {};
  struct AlreadyCompleted {};
  struct NoExecutorSession {
    std::string session_id;
  };
  struct NoToolUseEntry {};
  struct Other {
    std::string text;
  };
  using Value = std::variant<NotFound, AlreadyCompleted, NoExecutorSession, NoToolUseEntry, Other, db::DbError>;

  template <class V>
  requires std::constructible_from<Value, V> ApprovalError(V v) : value(std::move(v)) {}

  Value value;
  std::string to_string() const;
};

// An approval's outcome, awaited by any number of parties (the asking
// executor, the time-out watcher); it resolves once for all. A channel closed
// without an answer resolves it to timed out.
class ApprovalWaiter {
 public:
  explicit ApprovalWaiter(utils::OneShotReceiver<utils::ApprovalStatus> rx) : rx_(std::move(rx)) {}
  boost::asio::awaitable<utils::ApprovalStatus> wait() const;

 private:
  utils::OneShotReceiver<utils::ApprovalStatus> rx_;  // only peeked
};

// What the approval route reports of an answered approval.
struct ToolContext {
  std::string tool_name;
  utils::Uuid execution_process_id;
};

class Approvals {
 public:
  // How long a request whose tool-use entry has not reached the store yet
  // waits for it: the agent's request and the output line that names the
  // call travel apart.
  static constexpr std::chrono::milliseconds kToolUseEntryWait{5000};

  explicit Approvals(std::shared_ptr<container::MsgStores> msg_stores,
                     std::chrono::milliseconds tool_use_entry_wait = kToolUseEntryWait);

  // Marks the call's tool-use entry pending and registers the approval, then
  // starts its time-out watcher on the caller's executor. With no store for
  // the execution, or no entry for the call within the wait, nothing is
  // registered and the waiter resolves timed out.
  boost::asio::awaitable<std::expected<std::pair<utils::ApprovalRequest, ApprovalWaiter>, ApprovalError>>
  create_with_waiter(utils::ApprovalRequest request);

  // The user's answer. It must name the execution that asked: an answer for
  // another execution finds nothing and leaves the approval pending.
  boost::asio::awaitable<std::expected<std::pair<utils::ApprovalStatus, ToolContext>, ApprovalError>> respond(
      db::DBService db, std::string id, utils::ApprovalResponse response);

  // Ends a waiting approval on the agent's behalf (denied, "Cancelled").
  void cancel(const std::string& id);

  std::set<utils::Uuid> get_pending_execution_process_ids(const std::vector<utils::Uuid>& ids) const;

  // Ends the approval at `timeout_at` unless `waiter` resolves first; a
  // task of the registry's, none once it has ended.
  void spawn_timeout_watcher(const boost::asio::any_io_executor& ex, std::string id, utils::Timestamp timeout_at,
                             ApprovalWaiter waiter) const;

  // Stops the time-out watchers and waits for them at most `limit`; no
  // watcher starts after it. The approvals still pending stay answerable.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit) const;
  // Time-out watchers running.
  std::size_t watchers() const { return state_->watchers.size(); }

 private:
  struct PendingApproval {
    executors::logs::NormalizedEntry entry;  // as it was found
    std::uint64_t entry_index = 0;
    utils::Uuid execution_process_id;
    std::string tool_name;
    utils::OneShotSender<utils::ApprovalStatus> response_tx;
  };
  struct State {
    utils::ShardedMap<std::string, PendingApproval> pending;
    utils::ShardedMap<std::string, utils::ApprovalStatus> completed;  // never shrinks
    std::shared_ptr<container::MsgStores> msg_stores;
    std::chrono::milliseconds tool_use_entry_wait;
    utils::TaskGroup watchers;  // the time-out watchers
  };

  // Rewrites the approval's entry to `status`; false when it is no tool use.
  static bool patch_entry(utils::MsgStore& store, const PendingApproval& approval, executors::logs::ToolStatus status);
  static boost::asio::awaitable<void> watch_timeout(std::shared_ptr<State> state, std::string id,
                                                    std::chrono::nanoseconds remaining, ApprovalWaiter waiter);

  std::shared_ptr<State> state_;
};

// The newest message of the store's history that carries the call's tool-use
// entry still in `created`, with its index.
std::optional<std::pair<std::uint64_t, executors::logs::NormalizedEntry>> find_matching_tool_use(
    const utils::MsgStore& store, std::string_view tool_call_id);

// Moves the execution's task from in progress to review; logs failures.
boost::asio::awaitable<void> ensure_task_in_review(db::DBService db, utils::Uuid execution_process_id);

}  // namespace zq::services::approvals
