/*
 * Runs calls to the skill host over a line peer and turns each outcome into a result or a
 * SkillError. Starting a client spawns the peer with its callbacks and a task that logs how the
 * output ended; a call then takes an id from the peer, arms a timer on a token of its own and
 * waits for the answer. Messages the host begins go the other way, from the callbacks into
 * separate tasks that run the handler and write what it answers. Running calls share the peer and
 * the timing with the client through State.
 */
#include "services/skills/skills/json_rpc_client.h"

#include <spdlog/spdlog.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include "utils/async/cancellation_token.h"
#include "utils/net/jsonrpc_peer.h"

namespace zq::services::skills {

namespace asio = boost::asio;
namespace rpc = utils::jsonrpc;
using Json = nlohmann::ordered_json;

// Held by shared_ptr, so a call that is still waiting keeps the peer and the timing alive after
// the client object is gone.
struct JsonRpcClient::State {
  rpc::Peer peer;
  utils::CancellationToken stop;  // ends the reader when the client goes
  SkillHostTiming timing;
};

namespace {

// An answer with both "error" and "result" counts as an error, and one with neither as a null
// result. Outgoing lines put the id last, as in
// {"jsonrpc":"2.0","method":"ping","params":{},"id":1}.
rpc::Options json_rpc_options(bool serves_requests) {
  return {.write_version = true,
          .error_before_result = true,
          .drop_requests = !serves_requests,
          .id_last = true,
          .bare_response_is_null = true};
}

void json_rpc_unreadable(std::string_view why) {
  spdlog::warn("skill-host: failed to parse JSON-RPC message: {}", why);
}

// One of the host's messages, in a task of its own so that the reader goes on;
// a request (with `id`) gets exactly one answer line.
asio::awaitable<void> json_rpc_serve(rpc::Peer peer, JsonRpcHandler handler, std::optional<rpc::Id> id,
                                     std::string method, utils::json::Value params) {
  // Set before the try block, so a throw leaves it in place. It is the value side of the expected,
  // hence sent as a result and not as an error.
  HostRequestAnswer answer = utils::json::Value(Json("handler panicked"));
  try {
    // The call stands inside the try block as well as the wait, since a handler that is a plain
    // function can throw before it returns an awaitable.
    auto handling = handler(std::move(method), std::move(params));
    answer = co_await std::move(handling);
  } catch (const std::exception& e) {
    spdlog::warn("skill-host request handler failed: {}", e.what());
  }
  // A notification ends here: whatever the handler returned, an error included, is discarded.
  if (!id) co_return;
  // A write that fails finds the host gone; the reader reports that.
  if (answer) {
    auto sending = peer.send_response(std::move(*id), std::move(*answer));
    co_await std::move(sending);
  } else {
    auto sending = peer.send_error_response(std::move(*id), std::move(answer.error()));
    co_await std::move(sending);
  }
}

// A null "params" is treated like a missing one, so a handler can look up members without testing
// for null first.
utils::json::Value json_rpc_params(utils::json::Value params) {
  if (params.get().is_null()) return utils::json::Value(Json::object());
  return params;
}

// Lines that are no answer to us are logged (without their text, which may
// carry a tool's data) and skipped; the host's own requests reach here only
// when there is a handler.
class JsonRpcClientCallbacks final : public rpc::Callbacks {
 public:
  explicit JsonRpcClientCallbacks(JsonRpcHandler handler) : handler_(std::move(handler)) {}

  asio::awaitable<rpc::Next> on_request(rpc::Peer peer, std::string, rpc::Request request) override {
    // Ids on this protocol are unsigned integers; any other makes the line unreadable.
    const auto* n = std::get_if<std::int64_t>(&request.id);
    // Such a request is logged but gets no answer line. For "id":"s" the variant holds no integer
    // and n is null; for -1 the second test catches it.
    if (n == nullptr || *n < 0) {
      json_rpc_unreadable("id is not an unsigned integer");
      co_return rpc::Next::go_on;
    }
    // Taken first because peer is moved into an argument of the spawn below, and the order in
    // which arguments are evaluated is not fixed.
    const auto ex = peer.executor();
    // The task gets its own copy of handler_, so it does not depend on this object still being
    // there.
    utils::spawn(ex,
                 json_rpc_serve(std::move(peer), handler_, std::move(request.id), std::move(request.method),
                                json_rpc_params(std::move(request.params))),
                 "skill-host request");
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_response(rpc::Peer, std::string, const rpc::Response& response) override {
    // Only unsigned integer ids are ours: any other answers no call and is unreadable.
    const auto* n = std::get_if<std::int64_t>(&response.id);
    // An unsigned id that reaches this point, such as a late answer's, is passed over without a
    // log line.
    if (n == nullptr || *n < 0) json_rpc_unreadable("id is not an unsigned integer");
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_error(rpc::Peer, std::string, const rpc::ErrorResponse& error) override {
    const auto* n = std::get_if<std::int64_t>(&error.id);
    if (n == nullptr || *n < 0) json_rpc_unreadable("id is not an unsigned integer");
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_notification(rpc::Peer peer, std::string, rpc::Notification notification) override {
    // An empty handler has to be caught here: calling it in the task would throw
    // std::bad_function_call and log a warning for each notification.
    if (!handler_) co_return rpc::Next::go_on;
    const auto ex = peer.executor();
    utils::spawn(ex,
                 json_rpc_serve(std::move(peer), handler_, std::nullopt, std::move(notification.method),
                                json_rpc_params(std::move(notification.params))),
                 "skill-host notification");
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_non_json(std::string raw) override {
    try {
      // Parsed again only to word the log: an array gives "not a JSON object", an object of the
      // wrong shape "not a JSON-RPC message", and broken text the parser's message.
      const auto parsed = nlohmann::json::parse(raw);
      json_rpc_unreadable(parsed.is_object() ? "not a JSON-RPC message" : "not a JSON object");
    } catch (const nlohmann::json::exception& e) {
      json_rpc_unreadable(e.what());
    }
    co_return rpc::Next::go_on;
  }

 private:
  JsonRpcHandler handler_;
};

asio::awaitable<void> json_rpc_watch_ending(utils::OneShotReceiver<rpc::Ending> ending) {
  auto receiving = ending.receive();
  auto ended = co_await std::move(receiving);
  // The client's destructor cancels the stop token, so a cancelled ending is an ordinary shutdown
  // and is not logged.
  if (!ended || ended->kind == rpc::Ending::Kind::cancelled) co_return;
  if (ended->kind == rpc::Ending::Kind::read_error)
    spdlog::error("skill-host stdout read error: {}", ended->error.message());
  else
    spdlog::warn("skill-host exited: its output ended, every skill-host call fails from now on");
}

// Cancels `token` once the wait is over, unless the timer is cancelled first.
// Outside the coroutine, which must not build lambdas that hold shared state.
std::shared_ptr<asio::steady_timer> json_rpc_arm_deadline(const asio::strand<utils::Executor>& strand,
                                                          std::chrono::milliseconds wait,
                                                          utils::CancellationToken token) {
  auto timer = std::make_shared<asio::steady_timer>(strand, wait);
  // Cancelling the timer completes this wait with an error code, which leaves the token alone;
  // only a wait that ran its full time cancels it.
  timer->async_wait([token = std::move(token)](const boost::system::error_code& ec) {
    if (!ec) token.cancel();
  });
  return timer;
}

// An asio timer must not be used from two threads at once, so the cancel goes to the strand the
// wait completes on. It may run later than this call; the captured pointer keeps the timer alive
// until then.
void json_rpc_disarm(const asio::strand<utils::Executor>& strand, std::shared_ptr<asio::steady_timer> timer) {
  asio::dispatch(strand, [timer = std::move(timer)] { timer->cancel(); });
}

SkillError json_rpc_failure(const rpc::NoAnswer& failure, std::uint64_t timeout_ms) {
  switch (failure.kind) {
    case rpc::NoAnswer::Kind::error_response: {
      const auto& e = failure.error.get();
      // A missing member or one of another type does not throw: the message falls back to an empty
      // string and the code to 0.
      auto it = e.find("message");
      auto code = e.find("code");
      return SkillError::rpc(it != e.end() && it->is_string() ? it->get<std::string>() : std::string(),
                             code != e.end() && code->is_number_integer() ? code->get<int>() : 0);
    }
    // The one token a call hands to the peer is its deadline, so cancelled means time-out. The
    // text shows the nominal limit: with a divisor of 100 a limit of 5000 waits 50 ms and still
    // reads 5000ms.
    case rpc::NoAnswer::Kind::cancelled:
      return SkillError::timeout(timeout_ms);
    case rpc::NoAnswer::Kind::write_failed:
      // No system error: the request could not be written as JSON.
      if (!failure.write.code) return SkillError::serialization(failure.write.text);
      return SkillError::io(failure.write.text);
    // Both leave the switch for process_exited, so the caller cannot tell them apart.
    case rpc::NoAnswer::Kind::shutdown:
    case rpc::NoAnswer::Kind::dropped:
      break;
  }
  return SkillError::process_exited();
}

}  // namespace

std::shared_ptr<JsonRpcClient> JsonRpcClient::start(const utils::Executor& ex, utils::PipeWriter stdin_writer,
                                                    utils::PipeReader stdout_reader, SkillHostTiming timing,
                                                    JsonRpcHandler handler) {
  utils::CancellationToken stop;
  // Worked out before the handler is moved into the callbacks, because a moved-from std::function
  // no longer tells whether it held one.
  const auto options = json_rpc_options(static_cast<bool>(handler));
  auto [peer, ending] = rpc::Peer::spawn(ex, std::move(stdin_writer), std::move(stdout_reader),
                                         std::make_shared<JsonRpcClientCallbacks>(std::move(handler)), stop, options);
  utils::spawn(ex, json_rpc_watch_ending(std::move(ending)), "skill-host output watch");
  return std::make_shared<JsonRpcClient>(std::make_shared<State>(State{std::move(peer), std::move(stop), timing}));
}

JsonRpcClient::~JsonRpcClient() {
  // Running calls hold State through references of their own, so releasing this one might not end
  // the reader; cancelling the token does.
  if (state_) state_->stop.cancel();
}

asio::awaitable<std::expected<utils::json::Value, SkillError>> JsonRpcClient::call(std::string method,
                                                                                   utils::json::Value params,
                                                                                   std::uint64_t timeout_ms) {
  // The copy lets the client go away while the call waits, as nothing below touches `this`. The
  // body starts only when the awaitable is first run, so the client must still exist at that
  // moment.
  auto state = state_;
  const rpc::Id id(state->peer.next_request_id());
  utils::CancellationToken deadline;
  const auto strand = asio::make_strand(state->peer.executor());
  // Armed before the request is handed over, so the limit covers the time spent writing it as well
  // as the wait for the answer.
  auto timer = json_rpc_arm_deadline(strand, state->timing.wait(timeout_ms), deadline);
  auto requesting = state->peer.request(id, std::move(method), std::move(params), deadline);
  auto answer = co_await std::move(requesting);
  json_rpc_disarm(strand, std::move(timer));
  if (!answer) co_return std::unexpected(json_rpc_failure(answer.error(), timeout_ms));
  co_return std::move(*answer);
}

}  // namespace zq::services::skills
