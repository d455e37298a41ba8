/*
 * Holds a tool call until its approval is answered, cancelled or timed out. create_with_waiter
 * finds the call's log entry, files a pending record with the sending end of a one-shot channel,
 * marks the entry as awaiting approval and starts a watcher for the deadline. respond, cancel and
 * the watcher must first remove the pending record, so only one of them settles it and rewrites
 * the entry. The maps sit in a shared State that the watchers hold too. respond and
 * ensure_task_in_review also move the task between in progress and in review.
 */
#include "services/attempts/approvals/approvals.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <unordered_set>

#include "db/models/execution_process.h"
#include "db/models/task.h"
#include "executors/logs/patch.h"
#include "utils/async/runtime.h"

namespace zq::services::approvals {

namespace {

namespace asio = boost::asio;
using executors::logs::NormalizedEntry;
using executors::logs::ToolStatus;
using utils::ApprovalStatus;
using Match = std::pair<std::uint64_t, NormalizedEntry>;

// How often the wait for a late tool-use entry looks at the store.
constexpr std::chrono::milliseconds kEntryPoll{10};

// True for a tool-use entry still in status Created whose metadata holds exactly this id;
// "run_shell_command" does not match "run_shell_command-1". Since Created is required, the
// PendingApproval form written by create_with_waiter does not match.
bool carries_call_id(const NormalizedEntry& entry, std::string_view tool_call_id) {
  const auto* tool = std::get_if<executors::logs::entry_type::ToolUse>(&entry.entry_type);
  if (!tool || !std::holds_alternative<executors::logs::tool_status::Created>(tool->status)) return false;
  if (!entry.metadata) return false;
  const auto& metadata = entry.metadata->get();
  if (!metadata.is_object()) return false;
  const auto id = metadata.find("tool_call_id");
  return id != metadata.end() && id->is_string() && id->get_ref<const std::string&>() == tool_call_id;
}

// Messages that are not JSON patches, and patches holding no normalized entry, are passed over.
// The number in the result is the entry's index, needed later to replace it in place.
std::optional<Match> match_message(const utils::LogMsg& msg, std::string_view tool_call_id) {
  const auto* patch = msg.as<utils::LogMsg::JsonPatch>();
  if (!patch) return std::nullopt;
  auto found = executors::logs::extract_normalized_entry_from_patch(*patch);
  if (!found || !carries_call_id(found->second, tool_call_id)) return std::nullopt;
  return found;
}

// Searches from the back because an entry can be written several times under one index; the latest
// matching form carries the current title.
std::optional<Match> newest_match(const std::vector<utils::LogMsg>& history, std::string_view tool_call_id) {
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (auto m = match_message(*it, tool_call_id)) return m;
  return std::nullopt;
}

// The first matching entry pushed after the snapshot, within `wait`.
awaitable<std::optional<Match>> follow_for_match(utils::MsgStore::Follower& live, std::string_view tool_call_id,
                                                 std::chrono::milliseconds wait) {
  // A steady clock keeps the wait from stretching or shrinking when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // Drains what has arrived before looking at the deadline, so even a wait of zero checks the
    // queue once and a message that came during the last sleep is still seen.
    while (auto msg = live.try_next())
      if (auto m = match_message(*msg, tool_call_id)) co_return m;
    if (live.closed() || std::chrono::steady_clock::now() >= deadline) co_return std::nullopt;
    // The last sleep is cut to the time left: a wait of 25 ms sleeps about 10, 10 and 5 ms, then
    // drains once more and gives up.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(kEntryPoll, deadline - std::chrono::steady_clock::now()));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

std::string ApprovalError::to_string() const {
  // One overload per alternative of the error; adding an alternative without one stops std::visit
  // from compiling.
  struct Visitor {
    std::string operator()(const NotFound&) const { return "approval request not found"; }
    std::string operator()(const AlreadyCompleted&) const { return "approval request already completed"; }
    std::string operator()(const NoExecutorSession& e) const {
      return "no executor session found for session_id: " + e.session_id;
    }
    std::string operator()(const NoToolUseEntry&) const {
      return "corresponding tool use entry not found for approval request";
    }
    std::string operator()(const Other& e) const { return e.text; }
    std::string operator()(const db::DbError& e) const { return e.message(); }
  };
  return std::visit(Visitor{}, value);
}

// Peeks instead of taking the value, because copies of the waiter share one channel: the requester
// and the timeout watcher both have to see the answer. If the sender is dropped without sending,
// the wait ends as timed_out.
awaitable<ApprovalStatus> ApprovalWaiter::wait() const {
  auto peeking = rx_.peek();
  auto got = co_await std::move(peeking);
  co_return got.value_or(ApprovalStatus{ApprovalStatus::Kind::timed_out, std::nullopt});
}

std::optional<Match> find_matching_tool_use(const utils::MsgStore& store, std::string_view tool_call_id) {
  auto found = newest_match(store.get_history(), tool_call_id);
  if (found) spdlog::debug("Matched tool use entry at index {} for tool call id '{}'", found->first, tool_call_id);
  return found;
}

// State is held by shared_ptr so that a running watcher can keep using it even after this object
// is gone.
Approvals::Approvals(std::shared_ptr<container::MsgStores> msg_stores, std::chrono::milliseconds tool_use_entry_wait)
    : state_(std::make_shared<State>()) {
  state_->msg_stores = std::move(msg_stores);
  state_->tool_use_entry_wait = tool_use_entry_wait;
}

// Registers the request and returns it with a waiter for the answer. A missing store or log entry
// is not an error: the sender is then dropped, so the waiter resolves as timed_out at once instead
// of hanging until the deadline.
awaitable<std::expected<std::pair<utils::ApprovalRequest, ApprovalWaiter>, ApprovalError>>
Approvals::create_with_waiter(utils::ApprovalRequest request) {
  auto [tx, rx] = utils::make_oneshot<ApprovalStatus>();
  ApprovalWaiter waiter(std::move(rx));
  const auto ex = co_await asio::this_coro::executor;

  if (auto store = state_->msg_stores->get(request.execution_process_id)) {
    // Takes the history and the live feed together; the history is searched first and the feed
    // then covers an entry that arrives after the request.
    auto reader = store->lossless_reader();
    auto found = newest_match(reader.history, request.tool_call_id);
    if (!found) {
      auto following = follow_for_match(reader.live, request.tool_call_id, state_->tool_use_entry_wait);
      found = co_await std::move(following);
    }
    if (found) {
      spdlog::debug("Matched tool use entry at index {} for tool call id '{}'", found->first, request.tool_call_id);
      auto updated = found->second.with_tool_status(executors::logs::tool_status::PendingApproval{
          request.id, request.created_at, request.timeout_at});
      // Returns before anything is registered, so a refused status change leaves neither a pending
      // record nor a watcher.
      if (!updated) co_return std::unexpected(ApprovalError::NoToolUseEntry{});
      // Registered before the entry shows it, so an answer to what the user sees always finds it.
      state_->pending.insert(request.id, PendingApproval{found->second, found->first, request.execution_process_id,
                                                         request.tool_name, std::move(tx)});
      // Only the copy in the log shows PendingApproval; the pending record keeps the entry as it
      // was found, and patch_entry later builds the final status from that.
      executors::logs::replace_normalized_entry(*store, found->first, std::move(*updated));
      spdlog::debug("Created approval {} for tool '{}' at entry index {}", request.id, request.tool_name,
                    found->first);
    } else {
      spdlog::warn("No matching tool use entry found for approval request: tool='{}', execution_process_id={}",
                   request.tool_name, request.execution_process_id.to_string());
    }
  } else {
    spdlog::warn("No msg_store found for execution_process_id: {}", request.execution_process_id.to_string());
  }
  { auto dropped = std::move(tx); }  // unregistered: the waiter resolves timed out
  // The watcher gets its own copy of the id and the waiter, which must be made before both are
  // moved into the result below.
  spawn_timeout_watcher(ex, request.id, request.timeout_at, waiter);
  co_return std::pair{std::move(request), std::move(waiter)};
}

void Approvals::spawn_timeout_watcher(const asio::any_io_executor& ex, std::string id, utils::Timestamp timeout_at,
                                      ApprovalWaiter waiter) const {
  // Clamped at zero: a request whose deadline passed 5 s ago gives 0 and not -5 s, so its watcher
  // fires straight away.
  const auto remaining = std::max(timeout_at - utils::now_utc(), utils::Timestamp::duration::zero());
  // On a strand of its own, as the group gives each task: the watcher races
  // its deadline against the waiter.
  state_->watchers.spawn(ex, watch_timeout(state_, std::move(id), remaining, std::move(waiter)),
                         "approval timeout watcher");
}

// Asks the watchers to stop, then waits at most `limit` for them. Without the stop, a watcher
// would run on until its approval was settled or its deadline came, which may be far later than
// `limit`.
awaitable<void> Approvals::shutdown(std::chrono::milliseconds limit) const {
  state_->watchers.stop();
  auto waiting = state_->watchers.wait(limit);
  if (!co_await std::move(waiting))
    spdlog::warn("{} approval time-out watchers still running {} ms after the stop", state_->watchers.size(),
                 limit.count());
}

// Waits for the deadline or the answer, whichever is first, and marks the approval timed out if
// nobody settled it. Static and given the state by value, so it does not depend on the Approvals
// object's lifetime.
awaitable<void> Approvals::watch_timeout(std::shared_ptr<State> state, std::string id,
                                         std::chrono::nanoseconds remaining, ApprovalWaiter waiter) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor,
                              std::chrono::duration_cast<asio::steady_timer::duration>(remaining));
  // The awaitable operator || cancels the side that loses; index 0 means the deadline won and
  // index 1 carries the waiter's status.
  auto race = deadline.async_wait(asio::use_awaitable) || waiter.wait();
  auto first = co_await std::move(race);
  const ApprovalStatus outcome = first.index() == 0 ? ApprovalStatus{ApprovalStatus::Kind::timed_out, std::nullopt}
                                                    : std::get<1>(first);
  // Recorded before the pending record is removed, so a response arriving just after the timeout
  // is told AlreadyCompleted and not NotFound.
  state->completed.insert(id, outcome);
  // With any other outcome, respond has taken the record and takes care of the log entry itself.
  if (outcome.kind != ApprovalStatus::Kind::timed_out) co_return;
  // Empty when the request was never registered, or when respond or cancel took the record first;
  // there is nothing left to update then.
  auto approval = state->pending.remove(id);
  if (!approval) co_return;
  if (!approval->response_tx.send(outcome))
    spdlog::debug("approval '{}' timeout notification receiver dropped", id);
  auto store = state->msg_stores->get(approval->execution_process_id);
  if (!store) {
    spdlog::warn("No msg_store found for execution_process_id: {}", approval->execution_process_id.to_string());
    co_return;
  }
  if (!patch_entry(*store, *approval, executors::logs::tool_status::TimedOut{}))
    spdlog::warn("Timed out approval '{}' but couldn't update tool status (no tool-use entry).", id);
}

// Starts from the entry saved at registration, not from the store's current one, and replaces it
// under the same index. Returns false, leaving the store as it was, when the entry cannot take a
// tool status.
bool Approvals::patch_entry(utils::MsgStore& store, const PendingApproval& approval, ToolStatus status) {
  auto updated = approval.entry.with_tool_status(std::move(status));
  if (!updated) return false;
  executors::logs::replace_normalized_entry(store, approval.entry_index, std::move(*updated));
  return true;
}

awaitable<std::expected<std::pair<ApprovalStatus, ToolContext>, ApprovalError>> Approvals::respond(
    db::DBService db, std::string id, utils::ApprovalResponse response) {
  // "pending" decides nothing: refused before the approval is taken, so it stays answerable.
  if (response.status.kind == ApprovalStatus::Kind::pending)
    co_return std::unexpected(ApprovalError::Other{"Invalid approval status"});
  // The answer must come for the execution that asked; checked and removed in one step.
  auto approval = state_->pending.remove_if(
      id, [&](const PendingApproval& p) { return p.execution_process_id == response.execution_process_id; });
  // An answer naming the wrong execution leaves the approval pending and ends up here as well,
  // normally as NotFound.
  if (!approval) {
    if (state_->completed.contains(id)) co_return std::unexpected(ApprovalError::AlreadyCompleted{});
    co_return std::unexpected(ApprovalError::NotFound{});
  }
  // From here the answer stands. It is recorded before the send wakes the requester and the
  // watcher, so the id already counts as completed when they resume.
  state_->completed.insert(id, response.status);
  approval->response_tx.send(response.status);

  if (auto store = state_->msg_stores->get(approval->execution_process_id)) {
    auto status = ToolStatus::from_approval_status(response.status);  // set: "pending" was refused above
    if (!patch_entry(*store, *approval, std::move(*status))) co_return std::unexpected(ApprovalError::NoToolUseEntry{});
  } else {
    spdlog::warn("No msg_store found for execution_process_id: {}", approval->execution_process_id.to_string());
  }

  const auto& pool = db.pool();
  const auto process_id = approval->execution_process_id;
  // Puts the task back to in progress, but only from in review, so a task moved elsewhere in the
  // meantime keeps its status. The lambda may hold the pool by reference because this coroutine's
  // frame, which owns `db`, lives until the await below has finished.
  auto moving = utils::run_blocking([&pool, process_id] {
    auto context = db::models::ExecutionProcess::load_context(pool, process_id);
    if (!context || context->task.status != db::models::TaskStatus::inreview) return;
    // A failed update is only logged: the answer has already been delivered, so the caller still
    // gets its result.
    if (auto moved = db::models::Task::update_status(pool, context->task.id, db::models::TaskStatus::inprogress);
        !moved)
      spdlog::warn("Failed to update task status to InProgress after approval response: {}", moved.error().message());
  });
  co_await std::move(moving);
  co_return std::pair{response.status, ToolContext{std::move(approval->tool_name), process_id}};
}

// Does nothing for an id that is unknown or already settled. Otherwise the approval is recorded as
// denied and its log entry, if the store still exists, shows "Cancelled". Unlike respond, it
// leaves the task's status alone.
void Approvals::cancel(const std::string& id) {
  auto approval = state_->pending.remove(id);
  if (!approval) return;
  state_->completed.insert(id, ApprovalStatus::denied("Cancelled"));
  if (auto store = state_->msg_stores->get(approval->execution_process_id))
    patch_entry(*store, *approval, executors::logs::tool_status::Denied{"Cancelled"});
  spdlog::debug("Cancelled approval '{}'", id);
}

// Returns those of the given executions that have at least one approval pending. The result is a
// set, so an execution with two pending approvals appears once; the ids go into a hash set first
// so that each pending record costs one lookup.
std::set<utils::Uuid> Approvals::get_pending_execution_process_ids(const std::vector<utils::Uuid>& ids) const {
  const std::unordered_set<utils::Uuid> wanted(ids.begin(), ids.end());
  std::set<utils::Uuid> found;
  state_->pending.for_each([&](const std::string&, const PendingApproval& p) {
    if (wanted.contains(p.execution_process_id)) found.insert(p.execution_process_id);
  });
  return found;
}

// The counterpart of the move at the end of respond: a task in progress goes to in review while an
// approval is awaited. Other statuses are left alone, a context that cannot be loaded is passed
// over silently, and a failed update is only logged, so the caller learns of none of these.
awaitable<void> ensure_task_in_review(db::DBService db, utils::Uuid execution_process_id) {
  const auto& pool = db.pool();
  auto moving = utils::run_blocking([&pool, execution_process_id] {
    auto context = db::models::ExecutionProcess::load_context(pool, execution_process_id);
    if (!context || context->task.status != db::models::TaskStatus::inprogress) return;
    if (auto moved = db::models::Task::update_status(pool, context->task.id, db::models::TaskStatus::inreview); !moved)
      spdlog::warn("Failed to update task status to InReview for approval request: {}", moved.error().message());
  });
  co_await std::move(moving);
}

}  // namespace zq::services::approvals
