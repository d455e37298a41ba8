// The compaction engine over a Codex app server: "initialize", then, in the
// conversation protocol, "resumeConversation" on the session's own rollout
// file with the engine settings as overrides and "addConversationListener",
// or, in the thread protocol, "thread/resume" of the session's thread; then
// the thread's compaction request, "thread/compact/start", which both take.
// Each "codex/event" notification's "msg", or the events a thread
// notification stands for, is the next event. The app server's own requests
// are refused: a compaction asks for no approvals.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <vector>

#include "executors/agents/codex/app_server_client.h"
#include "executors/agents/codex/compaction.h"
#include "executors/agents/codex/launch.h"
#include "executors/agents/codex/rollout.h"
#include "executors/agents/codex/session_handler.h"
#include "executors/agents/codex/thread_events.h"
#include "utils/async/bounded_channel.h"
#include "utils/json/member_text.h"
#include "utils/net/jsonrpc_peer.h"
#include "utils/process/process.h"
#include "utils/text/text.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::codex {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace rpc = utils::jsonrpc;
using namespace asio::experimental::awaitable_operators;
using Json = nlohmann::ordered_json;

// Marks the end of the stream inside the channel itself, so it arrives in order behind the events
// sent before it and a consumer sees those first.
struct StreamEnded {};
using EngineItem = std::variant<Json, StreamEnded>;
using ItemSender = utils::BoundedSender<EngineItem>;

constexpr const char* kStreamEnded = "Codex engine event stream ended";

// The peer's callbacks for a compaction run. They run on the reader's side and touch nothing of
// the engine but the shared sender, which the reader watch holds as well. Answers need no handling
// here, since each request awaits its own through the peer.
class EngineEvents final : public rpc::Callbacks {
 public:
  explicit EngineEvents(std::shared_ptr<ItemSender> sender) : sender_(std::move(sender)) {}
  // Called by the engine's start while the reader is already running, hence the atomic.
  void set_protocol(AppServerProtocol protocol) { protocol_.store(protocol); }

  // Answers every request with an error, so the app server is not left waiting for a reply. -32601
  // is JSON-RPC's code for an unknown method.
  asio::awaitable<rpc::Next> on_request(rpc::Peer peer, std::string, rpc::Request request) override {
    auto refusing = peer.send_error_response(
        request.id, utils::json::Value(Json{{"code", -32601}, {"message", "not supported during compaction"}}));
    co_await std::move(refusing);
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_response(rpc::Peer, std::string, const rpc::Response&) override {
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_error(rpc::Peer, std::string, const rpc::ErrorResponse&) override {
    co_return rpc::Next::go_on;
  }
  // Turns one notification into zero or more events, in order. In the conversation protocol,
  // "codex/event" or any method beginning with it, with params {"msg": {"type": "x"}}, gives the
  // one event {"type": "x"}; a missing or non-object "msg" gives none. The contains test must come
  // before the lookup, as params is const and indexing a const object by an absent key is
  // undefined.
  asio::awaitable<rpc::Next> on_notification(rpc::Peer, std::string, rpc::Notification notification) override {
    const Json& params = notification.params.get();
    std::vector<Json> events;
    if (protocol_.load() == AppServerProtocol::thread)
      events = thread_events(notification.method, params);
    else if (notification.method.starts_with("codex/event") && params.is_object() && params.contains("msg") &&
             params["msg"].is_object())
      events.push_back(params["msg"]);
    // Each send waits while the channel is full, and the reader waits with it. Whoever awaits an
    // answer from the same reader must therefore keep taking events.
    for (auto& event : events) {
      auto sending = sender_->send(EngineItem(std::move(event)));
      co_await std::move(sending);
    }
    co_return rpc::Next::go_on;
  }
  asio::awaitable<rpc::Next> on_non_json(std::string) override { co_return rpc::Next::go_on; }

 private:
  std::shared_ptr<ItemSender> sender_;
  std::atomic<AppServerProtocol> protocol_{AppServerProtocol::conversation};
};

// After the reader's end: the end of the event stream.
asio::awaitable<void> engine_watch_reader(utils::OneShotReceiver<rpc::Ending> ending,
                                          std::shared_ptr<ItemSender> sender) {
  // The end is sent only after the reader has finished, so no event of its own can follow the
  // marker.
  auto waiting = ending.receive();
  co_await std::move(waiting);
  auto sending = sender->send(EngineItem(StreamEnded{}));
  co_await std::move(sending);
}

constexpr std::chrono::seconds kAnswerWait{30};

// One request run as a task of its own, its outcome passed through the one-shot. It takes the
// peer, method and token by value and so needs nothing of the engine, even when the waiting side
// has given up at its deadline.
asio::awaitable<void> engine_request(rpc::Peer peer, std::string method, Json params, utils::CancellationToken cancel,
                                     utils::OneShotSender<std::expected<Json, std::string>> done) {
  const std::int64_t id = peer.next_request_id();
  auto requesting = peer.request(rpc::Id(id), method, utils::json::Value(std::move(params)), std::move(cancel));
  auto answer = co_await std::move(requesting);
  if (!answer)
    done.send(std::unexpected(request_failure(answer.error(), method).text));
  else
    done.send(answer->get());
}

// Holds the state of one compaction, filled step by step: load_config before start, start before
// any request, read_history before resume_thread, and resume_thread before a compaction is
// submitted. Events then come out of next_event.
class AppServerEngine final : public CodexEngine {
 public:
  AppServerEngine(Codex config, fs::path current_dir, ExecutionEnv env, utils::CancellationToken cancel)
      : config_(std::move(config)), current_dir_(std::move(current_dir)), env_(std::move(env)),
        cancel_(std::move(cancel)) {}
  ~AppServerEngine() override { stop_process(); }

  // Starts nothing: it keeps the settings for resume_thread and builds the command line that start
  // uses up.
  asio::awaitable<Status> load_config(NewConversationParams settings) override {
    settings_ = std::move(settings);
    auto builder = config_.build_command_builder();
    if (!builder) co_return std::unexpected(ExecutorError::command_build(builder.error()).to_string());
    auto parts = builder->build();
    if (!parts) co_return std::unexpected(ExecutorError::command_build(parts.error()).to_string());
    command_ = std::move(*parts);
    co_return Status{};
  }

  asio::awaitable<Status> start() override {
    // Dereferences command_ unchecked, so load_config must have succeeded. The command is moved
    // out, and the sender below too, so start works once per engine.
    auto starting = start_app_server_process(config_, current_dir_, std::move(*command_), env_);
    auto process = co_await std::move(starting);
    if (!process) co_return std::unexpected(process.error().to_string());
    child_ = std::move(process->child);
    // Moved out of the engine, so that only the callbacks and the reader watch hold the sending
    // end.
    auto sender = std::make_shared<ItemSender>(std::move(senders_.first));
    const auto ex = co_await asio::this_coro::executor;
    auto events = std::make_shared<EngineEvents>(sender);
    auto [peer, ending] = rpc::Peer::spawn(ex, std::move(process->pipes.stdin_writer),
                                           std::move(process->pipes.stdout_reader), events, cancel_);
    peer_.emplace(std::move(peer));
    utils::spawn(ex, engine_watch_reader(std::move(ending), std::move(sender)), "Codex engine reader watch");
    auto initializing = request("initialize", Json{{"clientInfo", {{"name", "zelqo-codex-executor"},
                                                                   {"title", nullptr},
                                                                   {"version", "0.9.0"}}}});
    auto answer = co_await std::move(initializing);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // Without a "userAgent" text in the answer, protocol_ keeps its default, the conversation
    // protocol.
    if (const std::string* agent = utils::json::text_member(*answer, "userAgent"))
      protocol_ = protocol_for(version_from_user_agent(*agent));
    // Set before any event of the thread can come: those follow its resumption.
    events->set_protocol(protocol_);
    // Sent after the answer to "initialize" and before any other request, which completes the
    // handshake.
    auto notifying = peer_->send_notification("initialized", std::nullopt);
    if (auto sent = co_await std::move(notifying); !sent)
      co_return std::unexpected(sent.error().code ? sent.error().code.message() : sent.error().text);
    co_return Status{};
  }

  asio::awaitable<Status> read_history(fs::path rollout) override {
    // The items are read only to find out whether the file can be read; they are dropped
    // afterwards, and the path is kept only on success. The lambda may capture by reference
    // because this coroutine stays suspended, its parameter alive, until the read is done.
    auto reading = utils::run_blocking([&] { return read_rollout_items(rollout); });
    auto items = co_await std::move(reading);
    if (!items) co_return std::unexpected(std::move(items.error()));
    rollout_ = std::move(rollout);
    co_return Status{};
  }

  asio::awaitable<Status> resume_thread() override {
    if (protocol_ == AppServerProtocol::thread) {
      // The app server finds the session's file by the thread's id itself.
      auto id = SessionHandler::extract_session_id_from_rollout_path(rollout_);
      if (!id) co_return std::unexpected(id.error().to_string());
      // The thread settings are copied into an object of its own and the id is added, so settings_
      // stays as loaded.
      Json params = settings_.to_thread_json().get();
      params["threadId"] = *id;
      auto resuming = request("thread/resume", std::move(params));
      auto resumed = co_await std::move(resuming);
      if (!resumed) co_return std::unexpected(std::move(resumed.error()));
      // Points into the answer, which must outlive both pointers; the id is copied out below. An
      // answer that is no object, or has no "thread", ends in the same decode error as a missing
      // id.
      const Json* thread = resumed->is_object() && resumed->contains("thread") ? &(*resumed)["thread"] : nullptr;
      const std::string* thread_id = thread ? utils::json::text_member(*thread, "id") : nullptr;
      if (!thread_id)
        co_return std::unexpected(std::string("failed to decode thread/resume response: missing field `thread.id`"));
      // The id the app server answered with is kept, not the one taken from the file's path.
      conversation_id_ = *thread_id;
      co_return Status{};
    }
    auto resuming = request("resumeConversation", Json{{"path", utils::utf8_lossy(rollout_.string())},
                                                       {"conversationId", nullptr},
                                                       {"history", nullptr},
                                                       {"overrides", settings_.to_json().get()}});
    auto resumed = co_await std::move(resuming);
    if (!resumed) co_return std::unexpected(std::move(resumed.error()));
    // On a value that is not an object, find gives end(), so such an answer is reported as a
    // missing id too.
    const auto id = resumed->find("conversationId");
    if (id == resumed->end() || !id->is_string())
      co_return std::unexpected(std::string("failed to decode resumeConversation response: missing conversationId"));
    conversation_id_ = id->get<std::string>();
    // Needs the id just stored.
    auto listening =
        request("addConversationListener", Json{{"conversationId", conversation_id_}, {"experimentalRawEvents", false}});
    if (auto listened = co_await std::move(listening); !listened) co_return std::unexpected(std::move(listened.error()));
    co_return Status{};
  }

  asio::awaitable<Status> submit(Op op) override {
    if (op == Op::shutdown) {
      // Stopping runs off the coroutine's thread because it may block. The task uses this engine,
      // which must live until the await returns.
      auto stopping = utils::run_blocking([this] { stop_process(); });
      co_await std::move(stopping);
      co_return Status{};
    }
    // Addressed as a review is: the thread is the conversation.
    const auto uuid = utils::Uuid::parse(conversation_id_);
    // An id that does not parse as a UUID is sent unchanged. The draining form is used because
    // events may fill the channel before the answer arrives.
    auto compacting =
        request_draining("thread/compact/start", Json{{"threadId", uuid ? uuid->to_string() : conversation_id_}});
    if (auto started = co_await std::move(compacting); !started) co_return std::unexpected(std::move(started.error()));
    co_return Status{};
  }

  // Gives the next event, or the end error once the stream is over, and the same error on each
  // later call. Must not run alongside submit, as both take from the backlog and the channel
  // without a lock.
  asio::awaitable<std::expected<Json, std::string>> next_event() override {
    for (;;) {
      if (ended_) co_return std::unexpected(std::string(kStreamEnded));
      std::optional<EngineItem> item;
      // Backlog items were taken from the channel earlier, so they must go first to keep the order
      // of arrival. The end marker can be among them.
      if (!backlog_.empty()) {
        item = std::move(backlog_.front());
        backlog_.pop_front();
      } else {
        auto receiving = events_.receive();
        item = co_await std::move(receiving);
      }
      // An empty item means the channel gave nothing more; it counts as the end just like the
      // marker.
      if (!item || std::holds_alternative<StreamEnded>(*item)) {
        ended_ = true;
        continue;
      }
      Json event = std::get<Json>(std::move(*item));
      // The resumed thread's own greeting is not part of the compaction.
      if (!configured_seen_ && utils::json::text_member_or(event, "type") == "session_configured") {
        configured_seen_ = true;
        continue;
      }
      co_return event;
    }
  }

 private:
  // Waits for the answer without taking events, and sets no time limit of its own; cancel_ is
  // handed to the peer with the request.
  asio::awaitable<std::expected<Json, std::string>> request(std::string method, Json params) {
    if (!peer_) co_return std::unexpected(std::string("Codex engine not started"));
    const std::int64_t id = peer_->next_request_id();
    auto requesting = peer_->request(rpc::Id(id), method, utils::json::Value(std::move(params)), cancel_);
    auto answer = co_await std::move(requesting);
    if (!answer) co_return std::unexpected(request_failure(answer.error(), method).text);
    co_return answer->get();
  }

  // The request's answer, taking meanwhile every event the app server sends
  // before it into the backlog: the reader hands events on through a channel
  // of 64 and, once that is full, reads no further, the answer among what it
  // leaves unread. An app server that does not answer in kAnswerWait fails it.
  asio::awaitable<std::expected<Json, std::string>> request_draining(std::string method, Json params) {
    if (!peer_) co_return std::unexpected(std::string("Codex engine not started"));
    const auto ex = co_await asio::this_coro::executor;
    auto [done, answer] = utils::make_oneshot<std::expected<Json, std::string>>();
    utils::spawn(ex, engine_request(*peer_, method, std::move(params), cancel_, std::move(done)), "Codex engine request");
    // The awaitable operators run their operands as parallel coroutines and need them serialized,
    // hence a strand for the drain.
    auto draining = asio::co_spawn(asio::make_strand(ex), drain_until(std::move(answer), method), asio::use_awaitable);
    co_return co_await std::move(draining);
  }

  asio::awaitable<std::expected<Json, std::string>> drain_until(
      utils::OneShotReceiver<std::expected<Json, std::string>> answer, std::string method) {
    // Created once, outside the loop, so the limit covers the whole wait: an event at second 29
    // leaves one second, not another 30.
    asio::steady_timer deadline(co_await asio::this_coro::executor, kAnswerWait);
    for (;;) {
      while (auto item = events_.try_receive()) backlog_.push_back(std::move(*item));
      // A finished channel is always readable: then only the answer and the time are left.
      if (events_.finished()) {
        // Index 0 is the answer, 1 the deadline. An empty value means the request task ended
        // without sending an outcome.
        auto waiting = answer.peek() || deadline.async_wait(asio::use_awaitable);
        auto got = co_await std::move(waiting);
        if (got.index() == 1) break;
        auto& value = std::get<0>(got);
        co_return value ? std::move(*value) : std::unexpected(method + " request was dropped");
      }
      // Index 0 is the answer, 1 a readable channel, 2 the deadline. The answer is only peeked at,
      // since the wait is abandoned and begun anew on each pass that an event wins. Events still
      // in the channel when the answer wins stay there, and next_event reaches them after the
      // backlog.
      auto waiting = answer.peek() || events_.wait_readable() || deadline.async_wait(asio::use_awaitable);
      auto got = co_await std::move(waiting);
      if (got.index() == 2) break;
      if (got.index() == 1) continue;
      auto& value = std::get<0>(got);
      co_return value ? std::move(*value) : std::unexpected(method + " request was dropped");
    }
    co_return std::unexpected(fmt::format("no answer to {} in {} s", method, kAnswerWait.count()));
  }

  // Does nothing before start or on a second call, so the destructor may follow a shutdown.
  void stop_process() {
    if (!child_) return;
    (void)utils::kill_process_group(*child_);
    child_.reset();
  }

  Codex config_;
  fs::path current_dir_;
  ExecutionEnv env_;
  utils::CancellationToken cancel_;
  NewConversationParams settings_;
  std::optional<CommandParts> command_;
  std::optional<utils::Child> child_;
  std::optional<rpc::Peer> peer_;
  // Must be declared before events_, which refers into it. That reference also ties the engine to
  // its place in memory.
  std::pair<ItemSender, utils::BoundedReceiver<EngineItem>> senders_ = utils::bounded_channel<EngineItem>(64);
  utils::BoundedReceiver<EngineItem>& events_ = senders_.second;
  fs::path rollout_;
  std::string conversation_id_;
  std::deque<EngineItem> backlog_;  // taken before the channel: what came while a request waited
  bool configured_seen_ = false;
  bool ended_ = false;
  AppServerProtocol protocol_ = AppServerProtocol::conversation;
};

}  // namespace

std::unique_ptr<CodexEngine> app_server_engine(Codex config, fs::path current_dir, ExecutionEnv env,
                                               utils::CancellationToken cancel) {
  return std::make_unique<AppServerEngine>(std::move(config), std::move(current_dir), std::move(env),
                                           std::move(cancel));
}

}  // namespace zq::executors::agents::codex
