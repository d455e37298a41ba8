/*
 * Turns the agent's JSON-RPC messages into events on the run's queue and decides its permission
 * requests. Session updates are checked key by key and sent on as events. A permission request is
 * logged first, then a separate coroutine picks an option itself or waits for the approval
 * service, and replies. A denial's reason cannot travel in the reply, so it collects in feedback_
 * until take_feedback empties it. When a call the client approved for always is later reported as
 * failed, always_refused_ changes the option picked for later requests.
 */
#include "executors/agents/acp/client.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

#include "executors/approvals/executor_approval_service.h"
#include "utils/text/text.h"

namespace zq::executors::agents::acp {

namespace {

namespace asio = boost::asio;
namespace rpc = utils::jsonrpc;
using Json = nlohmann::ordered_json;
using Status = utils::ApprovalStatus;

Json client_error(int code, std::string_view message) { return Json{{"code", code}, {"message", message}}; }

// The outer key is the result's field, the inner one its tag: option "x" gives
// {"outcome":{"outcome":"selected","optionId":"x"}}.
Json client_selected(const std::string& option_id) {
  return Json{{"outcome", {{"outcome", "selected"}, {"optionId", option_id}}}};
}
Json client_cancelled() { return Json{{"outcome", {{"outcome", "cancelled"}}}}; }

struct PermissionOption {
  std::string id;
  std::string kind;
};

// The options of a permission request, or nothing when the request does not
// read as one (a tool call with its id, options with their ids and kinds).
std::optional<std::vector<PermissionOption>> client_permission_options(const Json& params) {
  // One option of a kind outside these four makes the whole request unreadable; it is not skipped
  // in favour of the others.
  static constexpr std::array<std::string_view, 4> kKinds{"allow_once", "allow_always", "reject_once", "reject_always"};
  if (!params.is_object()) return std::nullopt;
  auto tool_call = params.find("toolCall");
  if (tool_call == params.end() || !tool_call->is_object()) return std::nullopt;
  auto tool_call_id = tool_call->find("toolCallId");
  if (tool_call_id == tool_call->end() || !tool_call_id->is_string()) return std::nullopt;
  auto options = params.find("options");
  if (options == params.end() || !options->is_array()) return std::nullopt;
  // An empty options array reads as an empty list, not as nothing; the client's own approval then
  // finds no option and cancels.
  std::vector<PermissionOption> out;
  for (const auto& option : *options) {
    if (!option.is_object()) return std::nullopt;
    auto id = option.find("optionId");
    auto kind = option.find("kind");
    if (id == option.end() || !id->is_string() || kind == option.end() || !kind->is_string()) return std::nullopt;
    if (std::find(kKinds.begin(), kKinds.end(), kind->get<std::string>()) == kKinds.end()) return std::nullopt;
    out.push_back({id->get<std::string>(), kind->get<std::string>()});
  }
  return out;
}

// The result points into `options`, which must outlive it unchanged. Null when no option has the
// kind; among duplicates the first in the agent's order wins.
const PermissionOption* client_first_of(const std::vector<PermissionOption>& options, std::string_view kind) {
  for (const auto& option : options)
    if (option.kind == kind) return &option;
  return nullptr;
}

// The event a session update becomes, or nothing when it does not read.
std::optional<AcpEvent> client_update_event(const Json& params) {
  using Kind = AcpEvent::Kind;
  if (!params.is_object()) return std::nullopt;
  auto update = params.find("update");
  if (update == params.end() || !update->is_object()) return std::nullopt;
  auto tag = update->find("sessionUpdate");
  if (tag == update->end() || !tag->is_string()) return std::nullopt;
  const std::string kind = tag->get<std::string>();
  // Copies the update without its tag, which the event's kind now carries:
  // {"sessionUpdate":"plan","entries":[]} becomes a Plan event holding {"entries":[]}. The other
  // members keep their order.
  const auto record = [&]() {
    Json body = *update;
    body.erase("sessionUpdate");
    return ProtocolRecord{utils::json::Value(std::move(body))};
  };
  // Chunks pass on their content block alone. A missing block, or one that is not an object, makes
  // the whole update unreadable.
  const auto content = [&]() -> std::optional<ProtocolRecord> {
    auto block = update->find("content");
    if (block == update->end() || !block->is_object()) return std::nullopt;
    return ProtocolRecord{utils::json::Value(*block)};
  };
  if (kind == "agent_message_chunk") {
    auto block = content();
    if (!block) return std::nullopt;
    return AcpEvent::make<Kind::Message>(std::move(*block));
  }
  if (kind == "agent_thought_chunk") {
    auto block = content();
    if (!block) return std::nullopt;
    return AcpEvent::make<Kind::Thought>(std::move(*block));
  }
  // Tool calls, their updates and plans go on with nothing but the tag checked, so whoever reads
  // these events has to cope with absent ids or entries.
  if (kind == "tool_call") return AcpEvent::make<Kind::ToolCall>(record());
  if (kind == "tool_call_update") return AcpEvent::make<Kind::ToolUpdate>(record());
  if (kind == "plan") return AcpEvent::make<Kind::Plan>(record());
  // The whole params are kept here, tag included, so that a reader of an Other event can still
  // tell these three updates apart.
  if (kind == "user_message_chunk" || kind == "available_commands_update" || kind == "current_mode_update")
    return AcpEvent::make<Kind::Other>(ProtocolRecord{utils::json::Value(params)});
  return std::nullopt;
}

bool client_is_blank(const std::optional<std::string>& text) {
  return !text || utils::trim_whitespace(*text).empty();
}

}  // namespace

AcpClient::AcpClient(std::shared_ptr<EventQueue> events, std::shared_ptr<ExecutorApprovalService> approvals,
                     utils::CancellationToken cancel)
    : events_(std::move(events)), approvals_(std::move(approvals)), cancel_(std::move(cancel)) {}

// The prompt shares the queue with the agent's updates, so it comes before the reply in the log
// only when this is called before the prompt is sent.
void AcpClient::record_user_prompt_event(std::string prompt) {
  send_event(AcpEvent::make<AcpEvent::Kind::User>(std::move(prompt)));
}

void AcpClient::send_event(AcpEvent event) {
  if (!events_->send(std::move(event))) spdlog::warn("Failed to send ACP event: {}", "channel closed");
}

asio::awaitable<std::string> AcpClient::take_feedback() {
  std::vector<std::string> queued;
  {
    auto locking = feedback_mutex_.lock();
    auto guard = co_await std::move(locking);
    // The swap takes and empties the queue in one step under the lock: no reason is handed out
    // twice, and one queued later waits for the next call. The joining below works on the private
    // list and needs no lock.
    queued.swap(feedback_);
  }
  std::string joined;
  // Reasons "a" and "b" give "a\nb"; an empty queue gives an empty string.
  for (std::size_t i = 0; i < queued.size(); ++i) {
    if (i) joined += '\n';
    joined += queued[i];
  }
  co_return std::string(utils::trim_whitespace(joined));
}

asio::awaitable<void> AcpClient::queue_feedback(std::string reason) {
  auto locking = feedback_mutex_.lock();
  auto guard = co_await std::move(locking);
  feedback_.push_back(std::move(reason));
}

// Static, with all arguments by value: they live in the coroutine's frame, so the client and the
// request stay alive across the waits. Each branch sets either `answer` or `error`, and the end
// sends the one that is set, so a request gets a single reply.
asio::awaitable<void> AcpClient::answer_permission(std::shared_ptr<AcpClient> self, rpc::Peer peer, rpc::Id id,
                                                   utils::json::Value params) {
  const Json& request = params.get();
  // Dereferenced without a check because on_request starts this coroutine only for params that
  // already read this way. The same reading proves that toolCall and its string toolCallId exist,
  // which the const lookups below rely on.
  const auto options = *client_permission_options(request);
  const Json& tool_call = request["toolCall"];
  const std::string tool_call_id = tool_call["toolCallId"].get<std::string>();
  std::optional<Json> answer;
  std::optional<Json> error;

  if (!self->approvals_) {
    // "Always" spares the agent asking again, unless the agent refused it.
    using Order = std::array<std::string_view, 2>;
    const Order order = self->always_refused_ ? Order{"allow_once", "allow_always"} : Order{"allow_always", "allow_once"};
    const PermissionOption* pick = nullptr;
    // A later kind is tried only while nothing is picked: with reject_once and allow_once on
    // offer, allow_always finds no option and allow_once is taken.
    for (std::string_view kind : order)
      if (!pick) pick = client_first_of(options, kind);
    if (!pick && !options.empty()) pick = &options.front();
    if (pick) {
      spdlog::debug("Auto-approving permission with option: {}", pick->id);
      // Noted before the reply is sent, so the agent's failed update for this call can already be
      // matched in note_refused_always.
      if (pick->kind == "allow_always") self->answered_always_.insert(tool_call_id);
      answer = client_selected(pick->id);
    } else {
      spdlog::warn("No permission options available, cancelling");
      answer = client_cancelled();
    }
  } else {
    auto title = tool_call.find("title");
    // The agent's title serves as the tool's name for the approval service; a title that is absent
    // or not a string becomes "tool".
    const std::string tool_name = title != tool_call.end() && title->is_string() ? title->get<std::string>() : "tool";
    auto asking = self->approvals_->request_tool_approval(tool_name, Json{{"tool_call", tool_call}}, tool_call_id,
                                                          self->cancel_);
    auto status = co_await std::move(asking);
    if (!status) {
      // A cancelled approval is an ordinary outcome for the agent. Other failures become a
      // JSON-RPC error whose details stay in the log.
      if (status.error().kind == ExecutorApprovalError::Kind::Cancelled) {
        spdlog::debug("ACP approval cancelled for tool_call_id={}", tool_call_id);
        answer = client_cancelled();
      } else {
        spdlog::error("ACP approval failed for tool_call_id={}: {}", tool_call_id, status.error().to_string());
        error = client_error(-32603, "Internal error");
      }
    } else {
      // Cleared when an approval cannot be passed on to the agent, so the event log shows no
      // approval the agent never received.
      bool respond_event = true;
      switch (status->kind) {
        case Status::Kind::approved:
          // Only a one-time option carries the user's approval; a request that offers just
          // allow_always ends in the Invalid Request error.
          if (const auto* once = client_first_of(options, "allow_once")) {
            answer = client_selected(once->id);
          } else {
            spdlog::error("No suitable approval option found, cancelling");
            error = client_error(-32600, "Invalid Request");
            respond_event = false;
          }
          break;
        case Status::Kind::denied:
          // Queued before the reply goes out, so the reason is already waiting when the agent
          // reacts to the denial. A reason that is not blank is also known to be set, which the
          // dereference needs.
          if (!client_is_blank(status->reason)) {
            auto queueing = self->queue_feedback(std::string(utils::trim_whitespace(*status->reason)));
            co_await std::move(queueing);
          }
          // reject_always is not tried, as it would reach beyond this one call; without
          // reject_once the outcome is cancelled.
          if (const auto* once = client_first_of(options, "reject_once")) {
            answer = client_selected(once->id);
          } else {
            spdlog::warn("No permission options for denial, cancelling");
            answer = client_cancelled();
          }
          break;
        case Status::Kind::timed_out:
          spdlog::warn("Approval timed out");
          answer = client_cancelled();
          break;
        case Status::Kind::pending:
          spdlog::warn("Approval resolved to Pending");
          answer = client_cancelled();
          break;
      }
      // Sent before the reply, so the decision precedes in the log whatever the agent does because
      // of it. It holds the service's status, not the chosen option, and covers timed-out and
      // pending results too. Approvals the client gives by itself send no such event.
      if (respond_event)
        self->send_event(AcpEvent::make<AcpEvent::Kind::ApprovalResponse>(ApprovalResponse{tool_call_id, *status}));
    }
  }
  if (answer) {
    auto sending = peer.send_response(std::move(id), utils::json::Value(std::move(*answer)));
    co_await std::move(sending);
  } else {
    auto sending = peer.send_error_response(std::move(id), utils::json::Value(std::move(*error)));
    co_await std::move(sending);
  }
}

asio::awaitable<rpc::Next> AcpClient::on_request(rpc::Peer peer, std::string, rpc::Request request) {
  if (request.method == "session/request_permission") {
    // A request that does not read is refused here, before it is logged as an event and before
    // answer_permission could dereference an empty result.
    if (!client_permission_options(request.params.get())) {
      auto refusing = peer.send_error_response(std::move(request.id), utils::json::Value(client_error(-32602, "Invalid params")));
      co_await std::move(refusing);
      co_return rpc::Next::go_on;
    }
    // Logged before any later line is read; answered on its own task.
    send_event(AcpEvent::make<AcpEvent::Kind::RequestPermission>(ProtocolRecord{request.params}));
    // Fetched ahead of the call below because the order in which arguments are evaluated is not
    // fixed: asking the peer inside that call could come after it was moved into the coroutine.
    const auto ex = peer.executor();
    utils::spawn(ex, answer_permission(shared_from_this(), std::move(peer), std::move(request.id), std::move(request.params)),
                 "ACP permission request");
    co_return rpc::Next::go_on;
  }
  // File system, terminals, extensions and whatever else: this client offers none.
  auto refusing = peer.send_error_response(std::move(request.id), utils::json::Value(client_error(-32601, "Method not found")));
  co_await std::move(refusing);
  co_return rpc::Next::go_on;
}

// Only calls in answered_always_ count, so the failure of a call approved in another way changes
// nothing. The switch goes one way: nothing sets always_refused_ back during the run.
void AcpClient::note_refused_always(const utils::json::Value& params) {
  const Json& p = params.get();
  if (answered_always_.empty() || !p.is_object()) return;
  auto update = p.find("update");
  // A missing key yields a null JSON value, which differs from either string, so an update without
  // a tag or a status is passed over.
  if (update == p.end() || !update->is_object() || update->value("sessionUpdate", Json()) != "tool_call_update" ||
      update->value("status", Json()) != "failed")
    return;
  auto id = update->find("toolCallId");
  if (id == update->end() || !id->is_string() || !answered_always_.contains(id->get<std::string>())) return;
  spdlog::debug("ACP agent failed a tool call approved for always; approving once from now on");
  always_refused_ = true;
}

asio::awaitable<rpc::Next> AcpClient::on_notification(rpc::Peer, std::string raw, rpc::Notification notification) {
  if (notification.method == "session/update") {
    // Runs for each session update, even one that gives no event below, and leaves the params
    // unchanged for the conversion.
    note_refused_always(notification.params);
    if (auto event = client_update_event(notification.params.get()))
      send_event(std::move(*event));
    else
      spdlog::debug("Skipping an ACP session update that does not read: {}", raw);
  } else if (!notification.method.starts_with("_")) {
    // Methods starting with an underscore, the protocol's form for extensions, are dropped without
    // even this log line.
    spdlog::debug("Skipping ACP notification `{}`", notification.method);
  }
  co_return rpc::Next::go_on;
}

asio::awaitable<rpc::Next> AcpClient::on_response(rpc::Peer, std::string, const rpc::Response&) {
  co_return rpc::Next::go_on;
}

asio::awaitable<rpc::Next> AcpClient::on_error(rpc::Peer, std::string, const rpc::ErrorResponse&) {
  co_return rpc::Next::go_on;
}

// Stray output such as a banner is only logged; it does not end the connection.
asio::awaitable<rpc::Next> AcpClient::on_non_json(std::string raw) {
  spdlog::debug("Skipping ACP output line: {}", raw);
  co_return rpc::Next::go_on;
}

}  // namespace zq::executors::agents::acp
