// The client side of one Codex app-server run, in the protocol its version
// speaks (protocol.h): one operation per app-server method the executor
// uses, and the peer's callbacks, which copy every line
// of the app server into the run's log, answer its approval requests through
// the approval service (holding commands and patches back in plan mode until
// the published plan is approved), turn a denial's reason into the next user
// message once the turn was aborted, and remind the agent once to commit.
// One per run, shared by the session task, the peer's reader and the plan
// listener. Each piece of state has its own asynchronous lock, taken one at a
// time, except `plan_approval_lock_`, held across a whole plan approval.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "executors/agents/codex/conversation.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/agents/codex/protocol.h"
#include "executors/commit_reminder.h"
#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "executors/repo_context.h"
#include "utils/async/async_mutex.h"
#include "utils/async/cancellation_token.h"
#include "utils/net/jsonrpc_peer.h"
#include "utils/values/approvals.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::codex {

struct PlanApprovalState {
  struct Idle {};
  struct Approved {
    std::string tool_call_id;
  };
  struct Denied {
    std::string tool_call_id;
    std::string reason;
  };
  std::variant<Idle, Approved, Denied> value;
};

// What the launch hands to the client of its run.
struct ClientSettings {
  std::shared_ptr<ExecutorApprovalService> approvals;  // null: none
  bool auto_approve = false;
  RepoContext repo_context;
  CommitReminder commit_reminder;
  bool plan_mode = false;
};

inline constexpr std::string_view kPlanDeniedFeedbackSuffix =
    "\n\n[System: Please revise your plan based on the feedback and use /plan to present it again.]";

// The I/O error of a request that got no result, in the texts of `label`.
ExecutorError request_failure(const utils::jsonrpc::NoAnswer& failure, const std::string& label);

class AppServerClient final : public utils::jsonrpc::Callbacks, public std::enable_shared_from_this<AppServerClient> {
 public:
  template <class T>
  using Result = std::expected<T, ExecutorError>;
  using JsonValue = utils::json::Value;

  static std::shared_ptr<AppServerClient> create(std::shared_ptr<LogWriter> log_writer, ClientSettings settings,
                                                 utils::CancellationToken cancel,
                                                 std::shared_ptr<PendingPlanSlot> pending_plan,
                                                 std::optional<PlanReceiver> plan_receiver);

  // The first peer stays.
  void connect(utils::jsonrpc::Peer peer);
  // In plan mode, a task on `ex` that runs the plan gate for every plan the
  // normalizer publishes, until the channel closes or `run_over` is cancelled.
  void spawn_plan_approval_listener(const utils::Executor& ex, utils::CancellationToken run_over);

  // ---- requests (texts of failures as the peer's outcomes read) ----
  // Also learns the app server's version and with it the protocol it speaks.
  boost::asio::awaitable<Result<JsonValue>> initialize();
  AppServerProtocol protocol() const { return protocol_.load(); }
  const std::optional<CodexVersion>& version() const { return version_; }
  boost::asio::awaitable<Result<JsonValue>> get_auth_status();
  // The thread protocol's: "account/read", "thread/start", "thread/fork"
  // (the app server copies the session itself), "turn/start".
  boost::asio::awaitable<Result<JsonValue>> read_account();
  boost::asio::awaitable<Result<JsonValue>> start_thread(NewConversationParams params);
  boost::asio::awaitable<Result<JsonValue>> fork_thread(std::string thread_id, NewConversationParams params);
  boost::asio::awaitable<Result<JsonValue>> start_turn(std::string thread_id, std::string text);
  boost::asio::awaitable<Result<JsonValue>> new_conversation(NewConversationParams params);
  boost::asio::awaitable<Result<JsonValue>> resume_conversation(std::filesystem::path path, NewConversationParams params);
  boost::asio::awaitable<Result<JsonValue>> add_conversation_listener(std::string conversation_id);
  boost::asio::awaitable<Result<JsonValue>> send_user_message(std::string conversation_id, std::string text);
  boost::asio::awaitable<Result<JsonValue>> start_review(std::string conversation_id, JsonValue target);
  // One page of MCP server status records; no page size asked for.
  boost::asio::awaitable<Result<JsonValue>> list_mcp_server_status(std::optional<std::string> cursor);

  boost::asio::awaitable<void> register_conversation(std::string conversation_id);
  boost::asio::awaitable<void> flush_pending_feedback();
  boost::asio::awaitable<void> reset_plan_state();
  // Sends the message on a task of its own; a failure is only logged.
  void spawn_user_message(std::string conversation_id, std::string text);
  boost::asio::awaitable<void> enqueue_feedback(std::string text);

  // ---- approvals ----
  boost::asio::awaitable<Result<utils::ApprovalStatus>> request_approval(std::string tool_name, JsonValue input,
                                                                         std::string tool_call_id);
  // Success, PlanDenied with the reason, or the failure to ask.
  boost::asio::awaitable<Result<void>> ensure_plan_approved();
  boost::asio::awaitable<Result<void>> handle_server_request(utils::jsonrpc::Peer peer, utils::jsonrpc::Request request);

  // ---- the peer's callbacks ----
  boost::asio::awaitable<utils::jsonrpc::Next> on_request(utils::jsonrpc::Peer peer, std::string raw,
                                                          utils::jsonrpc::Request request) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_response(utils::jsonrpc::Peer peer, std::string raw,
                                                           const utils::jsonrpc::Response& response) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_error(utils::jsonrpc::Peer peer, std::string raw,
                                                        const utils::jsonrpc::ErrorResponse& error) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_notification(utils::jsonrpc::Peer peer, std::string raw,
                                                               utils::jsonrpc::Notification notification) override;
  boost::asio::awaitable<utils::jsonrpc::Next> on_non_json(std::string raw) override;

  // A refusal the app server sent without the id of the request it refused
  // (how current versions answer a method they do not know), once seen.
  std::optional<std::string> refusal() const;

  const std::shared_ptr<LogWriter>& log_writer() const { return log_writer_; }
  const std::shared_ptr<PendingPlanSlot>& pending_plan() const { return pending_plan_; }
  bool plan_mode() const { return settings_.plan_mode; }

  AppServerClient(std::shared_ptr<LogWriter> log_writer, ClientSettings settings, utils::CancellationToken cancel,
                  std::shared_ptr<PendingPlanSlot> pending_plan, std::optional<PlanReceiver> plan_receiver);

 private:
  boost::asio::awaitable<Result<JsonValue>> call(std::string method, std::optional<JsonValue> params, std::string label);
  boost::asio::awaitable<Result<void>> log_raw(std::string line);
  boost::asio::awaitable<bool> send_commit_reminder();
  // A completed turn: the commit reminder once, else the run's end.
  boost::asio::awaitable<utils::jsonrpc::Next> end_of_turn();
  std::optional<utils::jsonrpc::Peer> peer() const;

  std::shared_ptr<LogWriter> log_writer_;
  const ClientSettings settings_;
  utils::CancellationToken cancel_;
  std::shared_ptr<PendingPlanSlot> pending_plan_;

  mutable std::mutex rpc_mutex_;
  std::optional<utils::jsonrpc::Peer> rpc_;  // guarded by rpc_mutex_; set once

  utils::AsyncMutex conversation_mutex_;
  std::optional<std::string> conversation_id_;  // guarded by conversation_mutex_
  utils::AsyncMutex feedback_mutex_;
  std::deque<std::string> pending_feedback_;  // guarded by feedback_mutex_
  utils::AsyncMutex plan_state_mutex_;
  PlanApprovalState plan_state_;  // guarded by plan_state_mutex_
  utils::AsyncMutex plan_approval_lock_;
  std::mutex plan_receiver_mutex_;
  std::optional<PlanReceiver> plan_receiver_;  // guarded by plan_receiver_mutex_; taken by the listener
  std::atomic<bool> commit_reminder_sent_{false};
  std::atomic<AppServerProtocol> protocol_{AppServerProtocol::conversation};  // set by initialize
  std::optional<CodexVersion> version_;  // set by initialize, read by the session task only
  mutable std::mutex refusal_mutex_;
  std::optional<std::string> refusal_;  // guarded by refusal_mutex_
};

}  // namespace zq::executors::agents::codex
