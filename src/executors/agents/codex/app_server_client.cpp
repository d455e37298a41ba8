/*
 * Speaks JSON-RPC with a Codex app server for one run: it sends requests, answers the server's
 * approval questions and logs what comes in. initialize picks one of two protocols from the
 * server's version, and approval decisions and turn events are then read and worded by that
 * choice. Incoming lines arrive through the on_ handlers, whose return value says whether to go
 * on, fail or end the turn. Denials can leave feedback in a queue, which is sent as user messages
 * once a turn is interrupted or a conversation is registered. In plan mode a pending plan is
 * settled before commands or patches.
 */
#include "executors/agents/codex/app_server_client.h"

#include <spdlog/spdlog.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "executors/agents/codex/log_lines.h"
#include "executors/agents/codex/thread_events.h"
#include "executors/approvals/executor_approval_service.h"
#include "utils/json/member_text.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::codex {

namespace {

namespace asio = boost::asio;
namespace rpc = utils::jsonrpc;
using namespace asio::experimental::awaitable_operators;
using Json = nlohmann::ordered_json;

// The members each answer must have for what the client reads of it.
std::optional<std::string> client_decode_problem(const std::string& method, const Json& result) {
  // Gives the problem as text, or nothing when the answer will do. Methods without a case here
  // need no more than an object. call puts the text into its `failed to decode` error, so readers
  // of these ids can rely on them.
  if (!result.is_object()) return std::string("invalid type: expected struct");
  if (method == "newConversation" || method == "resumeConversation") {
    auto id = result.find("conversationId");
    if (id == result.end()) return std::string("missing field `conversationId`");
    if (!id->is_string()) return std::string("invalid type for `conversationId`: expected a string");
  }
  if (method == "thread/start" || method == "thread/fork" || method == "thread/resume") {
    auto thread = result.find("thread");
    if (thread == result.end() || !thread->is_object()) return std::string("missing field `thread`");
    if (!utils::json::text_member(*thread, "id")) return std::string("missing field `thread.id`");
  }
  return std::nullopt;
}

bool client_is_blank(std::string_view text) { return utils::trim_whitespace(text).empty(); }

std::string client_plan_denied_feedback(const std::string& reason) {
  return "User denied the plan: " + reason + std::string(kPlanDeniedFeedbackSuffix);
}

// What a decided approval answers, and the feedback it leaves.
std::pair<std::string, std::optional<std::string>> client_decision(const utils::ApprovalStatus& status, bool automatic) {
  using Kind = utils::ApprovalStatus::Kind;
  if (automatic) return {"approved_for_session", std::nullopt};
  switch (status.kind) {
    case Kind::approved:
      return {"approved", std::nullopt};
    case Kind::denied:
      // A reason turns the refusal into an abort, and the reason goes back trimmed as feedback: `
      // use tabs ` gives abort and `use tabs`. The turn has to stop for it, because queued
      // feedback is sent when a turn is reported as interrupted or aborted.
      if (status.reason && !client_is_blank(*status.reason))
        return {"abort", std::string(utils::trim_whitespace(*status.reason))};
      return {"denied", std::nullopt};
    case Kind::timed_out:
    case Kind::pending:
      return {"denied", std::nullopt};
  }
  return {"denied", std::nullopt};
}

// These are refused with an error that makes on_request fail, while an unlisted method is answered
// with null. The list is consulted after the approval methods, so its first two entries count as
// unsupported just under the conversation protocol; the thread protocol handles them.
constexpr std::array<std::string_view, 5> kUnsupportedServerRequests{
    "item/commandExecution/requestApproval", "item/fileChange/requestApproval", "item/tool/requestUserInput",
    "item/tool/call", "account/chatgptAuthTokens/refresh"};

// The lines only this application writes into a run's log.
bool client_is_own_record(std::string_view line) {
  return Error::read(line).has_value() || Approval::read(line).has_value();
}

// "sessionConfigured" without its history, which can be long.
std::optional<std::string> client_session_configured_line(const rpc::Notification& n) {
  const Json& params = n.params.get();
  // Without a string sessionId the line is not rewritten and is logged as it came. The contains
  // test has to come first, as reading a missing key of a const json with [] is undefined.
  if (!params.is_object() || !params.contains("sessionId") || !params["sessionId"].is_string()) return std::nullopt;
  Json out = Json::object();
  out["method"] = "sessionConfigured";
  Json p = Json::object();
  p["sessionId"] = params["sessionId"];
  for (const char* key : {"model", "reasoningEffort", "historyLogId", "historyEntryCount"})
    if (auto it = params.find(key); it != params.end()) p[key] = *it;
  p["initialMessages"] = nullptr;
  if (auto it = params.find("rolloutPath"); it != params.end()) p["rolloutPath"] = *it;
  out["params"] = std::move(p);
  // Invalid UTF-8 is replaced, where the default handler of dump would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Takes its arguments by value because it runs detached, after spawn_user_message has returned. A
// failure has no caller left to go to and is just logged.
asio::awaitable<void> client_send_message_task(rpc::Peer peer, std::int64_t id, std::string method, Json params,
                                               utils::CancellationToken cancel) {
  auto requesting = peer.request(rpc::Id(id), method, utils::json::Value(std::move(params)), cancel);
  auto answer = co_await std::move(requesting);
  if (!answer) spdlog::error("failed to send user message: {}", request_failure(answer.error(), method).to_string());
}

Json client_user_message_params(const std::string& conversation_id, const std::string& text) {
  return Json{{"conversationId", conversation_id},
              {"items", Json::array({Json{{"type", "text"}, {"data", {{"text", text}, {"text_elements", Json::array()}}}}})}};
}

Json client_turn_params(const std::string& thread_id, const std::string& text) {
  return Json{{"threadId", thread_id},
              {"input", Json::array({Json{{"type", "text"}, {"text", text}, {"text_elements", Json::array()}}})}};
}

// The thread protocol's answer to an approval: the same decisions in its words.
std::string client_thread_decision(const std::string& decision) {
  if (decision == "approved") return "accept";
  if (decision == "approved_for_session") return "acceptForSession";
  if (decision == "abort") return "cancel";
  // Covers `denied` and any other word, so an unknown decision never turns into consent.
  return "decline";
}

// A refusal without the id of the request refused: {"error": {…}} alone.
std::optional<std::string> client_orphan_error(std::string_view line) {
  // With exceptions off, a line that is not JSON parses to a discarded value, which is not an
  // object and so ends at the next test.
  const Json j = Json::parse(line, nullptr, false);
  if (!j.is_object() || j.contains("method") || j.contains("result")) return std::nullopt;
  const auto id = j.find("id");
  // A null id counts as none; a line with a real id, such as 5, is no orphan. So
  // `{"id":null,"error":{"message":"bad"}}` gives `bad`, and `refused` stands in for a missing
  // message.
  if (id != j.end() && !id->is_null()) return std::nullopt;
  const auto error = j.find("error");
  if (error == j.end() || !error->is_object()) return std::nullopt;
  return utils::json::text_member_or(*error, "message", "refused");
}

}  // namespace

// Turns the ways a request can go unanswered into I/O errors that name the label. A failed write
// is the exception: it keeps the system's error code, or its text when there is no code.
ExecutorError request_failure(const rpc::NoAnswer& failure, const std::string& label) {
  switch (failure.kind) {
    case rpc::NoAnswer::Kind::error_response: {
      const auto& error = failure.error.get();
      auto message = error.find("message");
      return ExecutorError::io(
          label + " request failed: " +
          (message != error.end() && message->is_string() ? message->get<std::string>() : std::string()));
    }
    case rpc::NoAnswer::Kind::shutdown:
      return ExecutorError::io("server was shutdown while waiting for " + label + " response");
    case rpc::NoAnswer::Kind::dropped: return ExecutorError::io(label + " request was dropped");
    case rpc::NoAnswer::Kind::cancelled: return ExecutorError::io(label + " request cancelled");
    case rpc::NoAnswer::Kind::write_failed:
      if (failure.write.code) return ExecutorError::io(failure.write.code);
      return ExecutorError::io(failure.write.text);
  }
  return ExecutorError::io(label + " request failed");
}


AppServerClient::AppServerClient(std::shared_ptr<LogWriter> log_writer, ClientSettings settings,
                                 utils::CancellationToken cancel, std::shared_ptr<PendingPlanSlot> pending_plan,
                                 std::optional<PlanReceiver> plan_receiver)
    : log_writer_(std::move(log_writer)),
      settings_(std::move(settings)),
      cancel_(std::move(cancel)),
      pending_plan_(std::move(pending_plan)) {
  if (plan_receiver) plan_receiver_.emplace(std::move(*plan_receiver));
}

// The client must be owned by a shared_ptr: spawn_plan_approval_listener calls shared_from_this,
// which throws for an object created otherwise.
std::shared_ptr<AppServerClient> AppServerClient::create(std::shared_ptr<LogWriter> log_writer, ClientSettings settings,
                                                         utils::CancellationToken cancel,
                                                         std::shared_ptr<PendingPlanSlot> pending_plan,
                                                         std::optional<PlanReceiver> plan_receiver) {
  return std::make_shared<AppServerClient>(std::move(log_writer), std::move(settings), std::move(cancel),
                                           std::move(pending_plan), std::move(plan_receiver));
}

void AppServerClient::connect(rpc::Peer peer) {
  std::lock_guard lock(rpc_mutex_);
  // The first peer stays for the life of the client; a later call changes nothing.
  if (!rpc_) rpc_.emplace(std::move(peer));
}

// Returns a copy, so the lock is not held while a caller waits for the network.
std::optional<rpc::Peer> AppServerClient::peer() const {
  std::lock_guard lock(rpc_mutex_);
  return rpc_;
}

asio::awaitable<AppServerClient::Result<void>> AppServerClient::log_raw(std::string line) {
  auto logging = log_writer_->log_raw(std::move(line));
  auto logged = co_await std::move(logging);
  if (!logged) co_return std::unexpected(ExecutorError::io(logged.error()));
  co_return Result<void>{};
}

// The shared path of requests whose caller waits for the answer: it takes an id, sends, turns a
// missing answer into an error and checks the members that client_decode_problem names. The label
// appears in errors and can differ from the method.
asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::call(std::string method,
                                                                                      std::optional<JsonValue> params,
                                                                                      std::string label) {
  auto p = peer();
  // A call before connect is a mistake of the program, not of the server, so it throws; being a
  // coroutine, it does so when awaited.
  if (!p) throw std::logic_error("Codex RPC peer not attached");
  const std::int64_t id = p->next_request_id();
  auto requesting = p->request(rpc::Id(id), method, std::move(params), cancel_);
  auto answer = co_await std::move(requesting);
  if (!answer) co_return std::unexpected(request_failure(answer.error(), label));
  if (auto problem = client_decode_problem(method, answer->get()))
    co_return std::unexpected(ExecutorError::io("failed to decode " + label + " response: " + *problem));
  co_return std::move(*answer);
}

// Has to finish before the protocol matters: it reads the server's version from the user agent,
// stores the protocol derived from it and then sends the `initialized` notification. The caller
// gets the answer to the request itself.
asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::initialize() {
  Json params{{"clientInfo", {{"name", "zelqo-codex-executor"}, {"title", nullptr}, {"version", "0.9.0"}}}};
  auto calling = call("initialize", utils::json::Value(std::move(params)), "initialize");
  auto answer = co_await std::move(calling);
  if (!answer) co_return answer;
  if (const std::string* agent = utils::json::text_member(answer->get(), "userAgent"))
    version_ = version_from_user_agent(*agent);
  protocol_.store(protocol_for(version_));
  auto p = peer();
  auto notifying = p->send_notification("initialized", std::nullopt);
  if (auto sent = co_await std::move(notifying); !sent)
    co_return std::unexpected(sent.error().code ? ExecutorError::io(sent.error().code)
                                                : ExecutorError::io(sent.error().text));
  co_return answer;
}

// Not a coroutine itself: it hands on the awaitable of call, whose arguments are held by value, so
// nothing refers to this frame once it returns. start_thread and the other plain requests work
// alike.
asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::get_auth_status() {
  return call("getAuthStatus", utils::json::Value(Json{{"includeToken", false}, {"refreshToken", false}}),
              "getAuthStatus");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::read_account() {
  return call("account/read", utils::json::Value(Json{{"refreshToken", false}}), "account/read");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::start_thread(
    NewConversationParams params) {
  return call("thread/start", params.to_thread_json(), "thread/start");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::fork_thread(
    std::string thread_id, NewConversationParams params) {
  Json p = params.to_thread_json().get();
  p["threadId"] = std::move(thread_id);
  return call("thread/fork", utils::json::Value(std::move(p)), "thread/fork");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::start_turn(std::string thread_id,
                                                                                            std::string text) {
  return call("turn/start", utils::json::Value(client_turn_params(thread_id, text)), "turn/start");
}

std::optional<std::string> AppServerClient::refusal() const {
  std::lock_guard lock(refusal_mutex_);
  return refusal_;
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::new_conversation(
    NewConversationParams params) {
  return call("newConversation", params.to_json(), "newConversation");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::resume_conversation(
    std::filesystem::path path, NewConversationParams params) {
  // The path is made valid UTF-8, which JSON text requires. Id and history are sent as null, so
  // the path is what names the conversation to resume.
  Json p{{"path", utils::utf8_lossy(path.string())},
         {"conversationId", nullptr},
         {"history", nullptr},
         {"overrides", params.to_json().get()}};
  return call("resumeConversation", utils::json::Value(std::move(p)), "resumeConversation");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::add_conversation_listener(
    std::string conversation_id) {
  return call("addConversationListener",
              utils::json::Value(Json{{"conversationId", std::move(conversation_id)}, {"experimentalRawEvents", false}}),
              "addConversationListener");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::send_user_message(
    std::string conversation_id, std::string text) {
  return call("sendUserMessage", utils::json::Value(client_user_message_params(conversation_id, text)),
              "sendUserMessage");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::start_review(std::string conversation_id,
                                                                                              JsonValue target) {
  // An id that parses as a UUID is sent in the form to_string gives; any other goes out as it
  // came.
  const auto uuid = utils::Uuid::parse(conversation_id);
  Json p{{"threadId", uuid ? uuid->to_string() : conversation_id}, {"target", target.get()}, {"delivery", nullptr}};
  return call("review/start", utils::json::Value(std::move(p)), "reviewStart");
}

asio::awaitable<AppServerClient::Result<AppServerClient::JsonValue>> AppServerClient::list_mcp_server_status(
    std::optional<std::string> cursor) {
  Json p{{"cursor", cursor ? Json(*cursor) : Json(nullptr)}, {"limit", nullptr}};
  return call("mcpServerStatus/list", utils::json::Value(std::move(p)), "mcpServerStatus/list");
}

// Starts the message in the background, so notification handlers can go on without its answer. The
// id serves as conversation or thread id, as the protocol asks. Needs a connected peer and throws
// without one.
void AppServerClient::spawn_user_message(std::string conversation_id, std::string text) {
  auto p = peer();
  if (!p) throw std::logic_error("Codex RPC peer not attached");
  const std::int64_t id = p->next_request_id();
  const bool thread = protocol() == AppServerProtocol::thread;
  auto task = client_send_message_task(*p, id, thread ? "turn/start" : "sendUserMessage",
                                       thread ? client_turn_params(conversation_id, text)
                                              : client_user_message_params(conversation_id, text),
                                       cancel_);
  utils::spawn(p->executor(), std::move(task), "Codex user message");
}

// Stores the id first and then flushes, so feedback queued before the conversation was known goes
// out now. The inner scope frees the mutex, which the flush takes again.
asio::awaitable<void> AppServerClient::register_conversation(std::string conversation_id) {
  {
    auto locking = conversation_mutex_.lock();
    auto guard = co_await std::move(locking);
    conversation_id_ = std::move(conversation_id);
  }
  auto flushing = flush_pending_feedback();
  co_await std::move(flushing);
}

asio::awaitable<void> AppServerClient::flush_pending_feedback() {
  std::deque<std::string> queued;
  {
    auto locking = feedback_mutex_.lock();
    auto guard = co_await std::move(locking);
    // The swap empties the queue in one step and frees the mutex before anything is sent; feedback
    // that arrives meanwhile waits for the next flush.
    queued.swap(pending_feedback_);
  }
  if (queued.empty()) co_return;
  std::optional<std::string> id;
  {
    auto locking = conversation_mutex_.lock();
    auto guard = co_await std::move(locking);
    id = conversation_id_;
  }
  if (!id) {
    spdlog::warn("pending Codex feedback but conversation id unavailable; dropping {} messages", queued.size());
    co_return;
  }
  for (const auto& text : queued) {
    const std::string_view trimmed = utils::trim_whitespace(text);
    if (trimmed.empty()) continue;
    spawn_user_message(*id, "User feedback: " + std::string(trimmed));
  }
}

// Clears both the plan and the decision on it. A denial left standing would gate later approvals
// even with no plan pending, as handle_server_request shows. The two mutexes are taken one after
// the other, not together.
asio::awaitable<void> AppServerClient::reset_plan_state() {
  if (!settings_.plan_mode) co_return;
  {
    auto locking = pending_plan_->mutex.lock();
    auto guard = co_await std::move(locking);
    pending_plan_->plan.reset();
  }
  auto locking = plan_state_mutex_.lock();
  auto guard = co_await std::move(locking);
  plan_state_.value = PlanApprovalState::Idle{};
}

asio::awaitable<void> AppServerClient::enqueue_feedback(std::string text) {
  if (client_is_blank(text)) co_return;
  auto locking = feedback_mutex_.lock();
  auto guard = co_await std::move(locking);
  pending_feedback_.push_back(std::move(text));
}

// Auto-approval is tested first, so it works without an approval service; otherwise a missing
// service is an error, not a denial.
asio::awaitable<AppServerClient::Result<utils::ApprovalStatus>> AppServerClient::request_approval(
    std::string tool_name, JsonValue input, std::string tool_call_id) {
  if (settings_.auto_approve) co_return utils::ApprovalStatus{utils::ApprovalStatus::Kind::approved, std::nullopt};
  if (!settings_.approvals) co_return std::unexpected(ExecutorError::approval_error(ExecutorApprovalError::service_unavailable()));
  auto asking = settings_.approvals->request_tool_approval(tool_name, input.get(), tool_call_id, cancel_);
  auto status = co_await std::move(asking);
  if (!status) co_return std::unexpected(ExecutorError::approval_error(std::move(status.error())));
  co_return std::move(*status);
}

// Settles the pending plan and records the decision under its tool_call_id. The listener and a
// server request can both arrive here; plan_approval_lock_ makes the second wait until the first
// is done, so that it can find the decision recorded.
asio::awaitable<AppServerClient::Result<void>> AppServerClient::ensure_plan_approved() {
  auto approving = plan_approval_lock_.lock();
  auto approval_guard = co_await std::move(approving);
  std::optional<PendingPlanInfo> plan;
  {
    auto locking = pending_plan_->mutex.lock();
    auto guard = co_await std::move(locking);
    plan = pending_plan_->plan;
  }
  {
    auto locking = plan_state_mutex_.lock();
    auto guard = co_await std::move(locking);
    const auto* approved = std::get_if<PlanApprovalState::Approved>(&plan_state_.value);
    const auto* denied = std::get_if<PlanApprovalState::Denied>(&plan_state_.value);
    // Without a plan a recorded denial still blocks, and anything else lets the caller pass.
    if (!plan) {
      if (denied) co_return std::unexpected(ExecutorError::plan_denied(denied->reason));
      co_return Result<void>{};
    }
    // A decision counts for its own tool_call_id: a plan with a new id is asked about again, even
    // after an approval.
    if (approved && approved->tool_call_id == plan->tool_call_id) co_return Result<void>{};
    if (denied && denied->tool_call_id == plan->tool_call_id)
      co_return std::unexpected(ExecutorError::plan_denied(denied->reason));
  }
  auto asking = request_approval("plan", utils::json::Value(Json{{"plan", plan->plan}}), plan->tool_call_id);
  auto status = co_await std::move(asking);
  Result<void> outcome;
  if (!status) {
    outcome = std::unexpected(std::move(status.error()));
  } else {
    // The decision is logged before it takes effect. If that fails, plan and state stay untouched,
    // so a later call asks again.
    auto logging = log_raw(Approval{plan->tool_call_id, "plan", *status}.raw());
    if (auto logged = co_await std::move(logging); !logged) co_return logged;
    using Kind = utils::ApprovalStatus::Kind;
    switch (status->kind) {
      case Kind::approved:
        break;
      case Kind::denied:
        outcome = std::unexpected(ExecutorError::plan_denied(status->reason.value_or("User denied the plan")));
        break;
      case Kind::timed_out:
        outcome = std::unexpected(ExecutorError::plan_denied("Plan approval timed out"));
        break;
      case Kind::pending:
        outcome = std::unexpected(ExecutorError::plan_denied("Unexpected status"));
        break;
    }
  }
  {
    auto locking = plan_state_mutex_.lock();
    auto guard = co_await std::move(locking);
    // A question that failed is recorded as a denial as well, with the error's full text as the
    // reason; a real denial keeps the reason alone.
    if (outcome)
      plan_state_.value = PlanApprovalState::Approved{plan->tool_call_id};
    else if (outcome.error().kind == ExecutorError::Kind::PlanDenied)
      plan_state_.value = PlanApprovalState::Denied{plan->tool_call_id, outcome.error().text};
    else
      plan_state_.value = PlanApprovalState::Denied{plan->tool_call_id, outcome.error().to_string()};
  }
  {
    auto locking = pending_plan_->mutex.lock();
    auto guard = co_await std::move(locking);
    // Comes after the decision is recorded. The other way round, a request in between would see no
    // plan and the old state, and could pass ungated.
    pending_plan_->plan.reset();
  }
  co_return outcome;
}

// Runs once: the receiver is moved out under the mutex, and a second call finds none. The loop
// ends when the run is over or the channel is finished.
void AppServerClient::spawn_plan_approval_listener(const utils::Executor& ex, utils::CancellationToken run_over) {
  if (!settings_.plan_mode) return;
  std::optional<PlanReceiver> receiver;
  {
    std::lock_guard lock(plan_receiver_mutex_);
    if (!plan_receiver_) return;
    receiver.emplace(std::move(*plan_receiver_));
    plan_receiver_.reset();
  }
  // Client, receiver and token are parameters, not captures: a coroutine keeps its parameters,
  // whereas captures would go with the lambda object when this method returns. The shared_ptr
  // keeps the client alive for the listener.
  auto listen = [](std::shared_ptr<AppServerClient> self, PlanReceiver plans,
                   utils::CancellationToken over) -> asio::awaitable<void> {
    for (;;) {
      // The first of the two to succeed cancels the other; index 1 means the run is over.
      auto waiting = plans.wait_readable() || over.cancelled();
      if ((co_await std::move(waiting)).index() == 1) co_return;
      auto plan = plans.try_receive();
      // Waking up without a plan means either a finished channel or nothing yet; in the second
      // case the loop waits again. A received plan serves as a signal, as ensure_plan_approved
      // reads the shared slot.
      if (!plan) {
        if (plans.finished()) co_return;
        continue;
      }
      auto gating = self->ensure_plan_approved();
      auto gated = co_await std::move(gating);
      if (!gated && gated.error().kind == ExecutorError::Kind::PlanDenied) {
        auto queueing = self->enqueue_feedback(client_plan_denied_feedback(gated.error().text));
        co_await std::move(queueing);
      }
    }
  };
  // Races the channel against the run's end: one strand, as every such race.
  utils::spawn(asio::make_strand(ex), listen(shared_from_this(), std::move(*receiver), std::move(run_over)),
               "Codex plan listener");
}

// Sorts a request into approval, refused or unknown, and for an approval runs the plan gate, asks,
// logs and answers, in that order. An error result makes on_request report failure; a user's
// denial is not one, since Codex has its answer.
asio::awaitable<AppServerClient::Result<void>> AppServerClient::handle_server_request(rpc::Peer peer,
                                                                                      rpc::Request request) {
  const Json& params = request.params.get();
  // The thread protocol asks with the item's id; the conversation protocol with the call's.
  const bool thread = protocol() == AppServerProtocol::thread;
  const bool exec = request.method == (thread ? "item/commandExecution/requestApproval" : "execCommandApproval");
  const bool patch = request.method == (thread ? "item/fileChange/requestApproval" : "applyPatchApproval");
  const char* call_key = thread ? "itemId" : "callId";
  const bool readable = (exec || patch) && utils::json::text_member(params, call_key);
  const bool unsupported =
      !exec && !patch &&
      std::find(kUnsupportedServerRequests.begin(), kUnsupportedServerRequests.end(), request.method) !=
          kUnsupportedServerRequests.end();
  // Captures by reference, which holds because each use is awaited before the handler returns.
  const auto answer = [&](Json result) -> asio::awaitable<Result<void>> {
    auto sending = peer.send_response(request.id, utils::json::Value(std::move(result)));
    auto sent = co_await std::move(sending);
    if (!sent)
      co_return std::unexpected(sent.error().code ? ExecutorError::io(sent.error().code)
                                                  : ExecutorError::io(sent.error().text));
    co_return Result<void>{};
  };
  if (unsupported) {
    spdlog::error("received unsupported server request: {} {}", request.method, params.dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return std::unexpected(ExecutorError::approval_error(ExecutorApprovalError::request_failed("unsupported server request")));
  }
  if (!readable) {
    spdlog::debug("Unhandled server request `{}`: {}", request.method,
                  exec || patch ? fmt::format("missing or invalid `{}`", call_key) : "unknown variant");
    // Answering with null keeps Codex from waiting for a reply that would not come.
    auto answering = answer(nullptr);
    co_return co_await std::move(answering);
  }
  const std::string call_id = *utils::json::text_member(params, call_key);
  const auto decided = [thread](std::string decision) {
    return Json{{"decision", thread ? client_thread_decision(decision) : decision}};
  };

  if (settings_.plan_mode) {
    std::optional<PendingPlanInfo> plan;
    {
      auto locking = pending_plan_->mutex.lock();
      auto guard = co_await std::move(locking);
      plan = pending_plan_->plan;
    }
    bool gated = false;
    {
      auto locking = plan_state_mutex_.lock();
      auto guard = co_await std::move(locking);
      // With no plan pending a standing denial still gates; with one, nothing but an approval
      // under the same tool_call_id opens the gate. With plan p2 pending, an approval of p1 does
      // not count.
      if (!plan) {
        gated = std::holds_alternative<PlanApprovalState::Denied>(plan_state_.value);
      } else {
        const auto* approved = std::get_if<PlanApprovalState::Approved>(&plan_state_.value);
        gated = !(approved && approved->tool_call_id == plan->tool_call_id);
      }
    }
    if (gated) {
      auto gating = ensure_plan_approved();
      auto gate = co_await std::move(gating);
      if (!gate) {
        // The request is aborted without being shown to the user. The method still succeeds,
        // because Codex got an answer and the run can go on.
        auto answering = answer(decided("abort"));
        if (auto sent = co_await std::move(answering); !sent) co_return sent;
        if (gate.error().kind == ExecutorError::Kind::PlanDenied) {
          auto queueing = enqueue_feedback(client_plan_denied_feedback(gate.error().text));
          co_await std::move(queueing);
        }
        co_return Result<void>{};
      }
    }
  }

  auto asking = request_approval(exec ? "bash" : "edit", request.params, call_id);
  auto status = co_await std::move(asking);
  if (!status) {
    const auto& e = status.error();
    const bool cancelled = e.approval && e.approval->kind == ExecutorApprovalError::Kind::Cancelled;
    if (exec)
      spdlog::error("Codex exec_command approval failed for call_id={}: {}", call_id, e.to_string());
    else if (!cancelled)
      spdlog::error("Codex apply_patch approval failed for call_id={}: {}", call_id, e.to_string());
    co_return std::unexpected(std::move(status.error()));
  }
  // Logged before the answer goes out, so the log has the decision ahead of anything Codex does
  // with it.
  auto logging = log_raw(Approval{call_id, std::string(exec ? kExecCommandToolName : kApplyPatchToolName), *status}.raw());
  if (auto logged = co_await std::move(logging); !logged) co_return logged;
  auto [decision, feedback] = client_decision(*status, settings_.auto_approve);
  auto answering = answer(decided(decision));
  if (auto sent = co_await std::move(answering); !sent) co_return sent;
  if (feedback) {
    if (exec)
      spdlog::debug("queueing exec denial feedback: {}", *feedback);
    else
      spdlog::debug("queueing patch denial feedback: {}", *feedback);
    auto queueing = enqueue_feedback(std::move(*feedback));
    co_await std::move(queueing);
  }
  co_return Result<void>{};
}

// The request is logged before it is handled, which puts it ahead of its approval record in the
// log.
asio::awaitable<rpc::Next> AppServerClient::on_request(rpc::Peer peer, std::string raw, rpc::Request request) {
  auto logging = log_raw(std::move(raw));
  if (!co_await std::move(logging)) co_return rpc::Next::fail;
  auto handling = handle_server_request(std::move(peer), std::move(request));
  co_return (co_await std::move(handling)) ? rpc::Next::go_on : rpc::Next::fail;
}

asio::awaitable<rpc::Next> AppServerClient::on_response(rpc::Peer, std::string raw, const rpc::Response&) {
  auto logging = log_raw(std::move(raw));
  co_return (co_await std::move(logging)) ? rpc::Next::go_on : rpc::Next::fail;
}

asio::awaitable<rpc::Next> AppServerClient::on_error(rpc::Peer, std::string raw, const rpc::ErrorResponse&) {
  auto logging = log_raw(std::move(raw));
  co_return (co_await std::move(logging)) ? rpc::Next::go_on : rpc::Next::fail;
}

// The two filters run before the log: a line shaped like an own record is dropped, a refusal
// without id fails the run, and other text is logged as it is.
asio::awaitable<rpc::Next> AppServerClient::on_non_json(std::string raw) {
  // Only this application writes these records; Codex cannot forge an outcome.
  if (client_is_own_record(raw)) {
    spdlog::warn("Ignoring a Codex output line shaped as an executor record");
    co_return rpc::Next::go_on;
  }
  // The request it refused would wait for ever: the run ends and says why.
  if (auto refused = client_orphan_error(raw)) {
    spdlog::warn("Codex refused a request without naming it: {}", raw.substr(0, 500));
    // Stored before failing, so refusal() has the reason by the time the run ends.
    std::lock_guard lock(refusal_mutex_);
    refusal_ = std::move(*refused);
    co_return rpc::Next::fail;
  }
  auto logging = log_raw(std::move(raw));
  co_return (co_await std::move(logging)) ? rpc::Next::go_on : rpc::Next::fail;
}

asio::awaitable<rpc::Next> AppServerClient::on_notification(rpc::Peer, std::string raw, rpc::Notification notification) {
  const std::string& method = notification.method;
  std::string line = std::move(raw);
  if (method == "sessionConfigured")
    if (auto rewritten = client_session_configured_line(notification)) line = std::move(*rewritten);
  auto logging = log_raw(std::move(line));
  if (!co_await std::move(logging)) co_return rpc::Next::fail;
  if (protocol() == AppServerProtocol::thread) {
    const std::string_view status = turn_status(method, notification.params.get());
    if (status == "interrupted") {
      spdlog::debug("codex turn interrupted; flushing feedback queue");
      auto flushing = flush_pending_feedback();
      co_await std::move(flushing);
      co_return rpc::Next::go_on;
    }
    if (status.empty()) co_return rpc::Next::go_on;
    auto ending = end_of_turn();
    co_return co_await std::move(ending);
  }
  // The longer names with this prefix carry the events that matter here; the bare `codex/event`
  // and other methods are logged and passed over.
  if (!method.starts_with("codex/event") || method == "codex/event") co_return rpc::Next::go_on;
  if (method.ends_with("turn_aborted")) {
    spdlog::debug("codex turn aborted; flushing feedback queue");
    auto flushing = flush_pending_feedback();
    co_await std::move(flushing);
    co_return rpc::Next::go_on;
  }
  if (method == "codex/event/task_complete") {
    auto ending = end_of_turn();
    co_return co_await std::move(ending);
  }
  co_return rpc::Next::go_on;
}

// Lets the client send at most one reminder. exchange sets the flag before the reminder is tried,
// so a later end of a turn cannot send a second: a first end with a reminder gives go_on, the next
// one turn_over. The flag is spent even when no reminder goes out.
asio::awaitable<rpc::Next> AppServerClient::end_of_turn() {
  if (settings_.commit_reminder.enabled && !commit_reminder_sent_.exchange(true)) {
    auto reminding = send_commit_reminder();
    if (co_await std::move(reminding)) co_return rpc::Next::go_on;
  }
  co_return rpc::Next::turn_over;
}

// Answers whether a message was started, which decides if the run goes on. No repositories, no
// reminder to give or no known conversation each mean false, and the turn then counts as over.
asio::awaitable<bool> AppServerClient::send_commit_reminder() {
  if (settings_.repo_context.repo_paths().empty()) co_return false;
  auto reminding = settings_.commit_reminder.for_changes(settings_.repo_context);
  auto reminder = co_await std::move(reminding);
  if (!reminder) co_return false;
  std::optional<std::string> id;
  {
    auto locking = conversation_mutex_.lock();
    auto guard = co_await std::move(locking);
    id = conversation_id_;
  }
  if (!id) co_return false;
  spawn_user_message(*id, std::move(*reminder));
  co_return true;
}

}  // namespace zq::executors::agents::codex
