/*
 * Serves the routes of single execution processes and of a session's process list. A request for
 * one process first passes the loader layer, which puts the row in the request's extensions, where
 * the handlers pick it up; database reads run through `blocking` and are awaited. The socket
 * routes validate the request while a plain HTTP error can still be sent, then give
 * `http::upgrade` a session function. That function pipes a message stream through a frame adapter
 * to the client. A shared ready signal links the stream's reader to the log sockets, so a client
 * that lags can be cut off.
 */
#include "server/routes/execution_processes.h"

#include "db/models/execution_process.h"
#include "db/models/execution_process_repo_state.h"
#include "executors/logs/patch.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/middleware/model_loaders.h"
#include "server/reply.h"
#include "server/routes/events.h"
#include "server/routes/handler.h"
#include "server/routes/ws_frames.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <functional>

namespace zq::server::routes::execution_processes {

using boost::asio::awaitable;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRepoState;

// The session id is required, so a request without it is refused. The flag is optional and its
// absence counts as false.
struct SessionExecutionProcessQuery {
  utils::Uuid session_id;
  std::optional<bool> show_soft_deleted;
};
BOOST_DESCRIBE_STRUCT(SessionExecutionProcessQuery, (), (session_id, show_soft_deleted))

struct NormalizedEntriesQuery {
  // Unsigned numbers, so a value such as `limit=-1` does not parse and the request is refused. An
  // absent offset or limit is passed on as absent, not as 0, because `limit=0` is a valid request
  // for no entries.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  std::optional<bool> tail;
};
BOOST_DESCRIBE_STRUCT(NormalizedEntriesQuery, (), (offset, limit, tail))

struct NormalizedLogsQuery {
  std::optional<std::uint64_t> limit;
};
BOOST_DESCRIBE_STRUCT(NormalizedLogsQuery, (), (limit))

namespace {

// Used also when the process row exists but has no output or conversation to serve. It carries a
// message, unlike the empty 404 of the loader for an unknown id.
ApiError process_not_found() {
  return ApiError(db::models::ExecutionProcessError(db::models::ExecutionProcessError::ExecutionProcessNotFound{}));
}

// The raw output as conversation patches, numbered from 0 on this connection
// over standard output and standard error together.
class RawLogFrames final : public utils::Stream<http::FrameItem> {
 public:
  explicit RawLogFrames(utils::BoxedStream<utils::LogMsg> messages) : messages_(std::move(messages)) {}
  awaitable<std::optional<http::FrameItem>> next() override {
    // Loops because messages that are neither output nor the end, such as conversation patches,
    // yield no frame. They are skipped without using up a number: stdout, stderr, patch, stdout
    // gives entries 0, 1 and 2.
    for (;;) {
      auto receiving = messages_->next();
      auto msg = co_await std::move(receiving);
      if (!msg) co_return std::nullopt;
      if (auto* out = msg->as<utils::LogMsg::Stdout>())
        co_return patch_frame(executors::logs::ConversationPatch::add_stdout(next_index_++, out->text));
      if (auto* err = msg->as<utils::LogMsg::Stderr>())
        co_return patch_frame(executors::logs::ConversationPatch::add_stderr(next_index_++, err->text));
      // Passed on as a frame of its own, so the client can tell a finished run from a connection
      // that was cut. The adapter itself ends only when the source has no more messages.
      if (msg->is<utils::LogMsg::Finished>()) co_return msg->to_ws_message_unchecked();
    }
  }

 private:
  static http::FrameItem patch_frame(executors::logs::JsonPatch patch) {
    return utils::LogMsg{std::move(patch)}.to_ws_message_unchecked();
  }

  utils::BoxedStream<utils::LogMsg> messages_;
  std::uint64_t next_index_ = 0;
};

awaitable<http::Response> list_by_session(const AppState& state, http::Request& req) {
  auto q = http::query<SessionExecutionProcessQuery>(req);
  if (!q) co_return std::move(q.error());
  // The lambda holds references to `q` and `state`, so the work must be awaited before this
  // coroutine returns.
  auto op = blocking([&] {
    return ExecutionProcess::find_by_session_id(state.db.pool(), q->session_id, q->show_soft_deleted.value_or(false));
  });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_execution_process_by_id(const AppState&, http::Request& req) {
  // Dereferenced unchecked: the loader layer must have stored the row. A route registered outside
  // that layer must not use this handler.
  co_return ok(*req.extensions.get<ExecutionProcess>());
}

awaitable<http::Response> stop_execution_process(const AppState& state, http::Request& req) {
  // The killed status is for a run that is still going; a process that has already ended keeps its
  // own status, exit code and completion time.
  auto stopping = state.containers->stop_execution(*req.extensions.get<ExecutionProcess>(),
                                                   db::models::ExecutionProcessStatus::killed);
  auto stopped = co_await std::move(stopping);
  if (!stopped) co_return ApiError(std::move(stopped.error())).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_execution_process_repo_states(const AppState& state, http::Request& req) {
  const auto id = req.extensions.get<ExecutionProcess>()->id;
  auto op = blocking([&] { return ExecutionProcessRepoState::find_by_execution_process_id(state.db.pool(), id); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_normalized_entries(const AppState& state, http::Request& req) {
  auto q = http::query<NormalizedEntriesQuery>(req);
  if (!q) co_return std::move(q.error());
  // Passes offset and limit through unresolved, since their meaning depends on the total, which
  // only the container service knows here. With `limit=3&tail=true` and ten entries the page
  // starts at 7.
  auto paging = state.containers->get_normalized_entries(req.extensions.get<ExecutionProcess>()->id, q->offset,
                                                         q->limit, q->tail.value_or(false));
  auto page = co_await std::move(paging);
  if (!page) co_return process_not_found().into_response();
  co_return ok(std::move(*page));
}

// What a log socket's reader calls when it falls behind the run: the socket
// is cut off, and the client reconnects for the stored history. Built outside
// the coroutines, which must not copy a shared_ptr into a lambda.
std::function<void()> raise_on_behind(std::shared_ptr<utils::ReadySignal> behind) {
  // The callback owns a share of the signal, so raising it stays valid even if the socket's side
  // has already let go of its own share.
  return [behind = std::move(behind)] { behind->raise(); };
}

// Parameters are taken by value because this coroutine runs after the upgrade request has been
// answered; they keep the service and the socket alive until it ends.
awaitable<void> handle_raw_logs_ws(std::shared_ptr<http::WebSocket> socket,
                                   std::shared_ptr<services::container::ContainerService> containers, utils::Uuid id,
                                   http::HeartbeatOptions heartbeat) {
  auto behind = std::make_shared<utils::ReadySignal>();
  // The same signal goes to the reader, which raises it, and to the forwarder below, which watches
  // it. Using two different signals would leave a lagging client connected.
  auto opening = containers->stream_raw_logs(id, raise_on_behind(behind));
  auto messages = co_await std::move(opening);
  if (!messages) {
    spdlog::warn("raw logs WS closed: {}", "Execution process not found");
    // The upgrade has already been accepted, so no HTTP status can be sent any more. This is
    // reached when the output was there for the probe but can no longer be opened.
    socket->abort();
    co_return;
  }
  // A new adapter for each connection, which is what restarts the numbering at 0 for every client.
  co_await http::forward_with_heartbeat(std::move(socket), std::make_unique<RawLogFrames>(std::move(*messages)),
                                        heartbeat, std::move(behind));
}

awaitable<http::Response> stream_raw_logs_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  const auto id = req.extensions.get<ExecutionProcess>()->id;
  // Only proves that output exists; the connection opens its own stream.
  auto probing = state.containers->stream_raw_logs(id);
  if (!co_await std::move(probing)) co_return process_not_found().into_response();
  // Captures copies, because the session function outlives this handler. It is a plain lambda that
  // passes them as arguments to a coroutine, so they live in that coroutine's frame and do not
  // depend on the lambda object.
  co_return http::upgrade([containers = state.containers, id,
                           heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
    return handle_raw_logs_ws(std::move(socket), containers, id, heartbeat);
  });
}

awaitable<void> handle_normalized_logs_ws(std::shared_ptr<http::WebSocket> socket,
                                          std::shared_ptr<utils::BoxedStream<utils::LogMsg>> messages,
                                          std::shared_ptr<utils::ReadySignal> behind,
                                          http::HeartbeatOptions heartbeat) {
  // Moves the stream out of its shared holder, so the session function can serve one connection
  // only; a second call would find the holder emptied.
  co_await http::forward_with_heartbeat(std::move(socket), ws_frames(std::move(*messages)), heartbeat,
                                        std::move(behind));
}

awaitable<http::Response> stream_normalized_logs_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto q = http::query<NormalizedLogsQuery>(req);
  if (!q) co_return std::move(q.error());
  auto behind = std::make_shared<utils::ReadySignal>();
  // Opened before the upgrade, unlike the raw stream, and the very same stream is handed to the
  // socket. A process without a conversation therefore still gets a readable 404.
  auto opening = state.containers->stream_normalized_logs(req.extensions.get<ExecutionProcess>()->id, q->limit,
                                                          raise_on_behind(behind));
  auto messages = co_await std::move(opening);
  if (!messages) co_return process_not_found().into_response();
  // Shared: the session function is copyable, the stream is not.
  auto held = std::make_shared<utils::BoxedStream<utils::LogMsg>>(std::move(*messages));
  co_return http::upgrade(
      [held, behind, heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
        return handle_normalized_logs_ws(std::move(socket), held, behind, heartbeat);
      });
}

awaitable<void> handle_execution_processes_by_session_ws(
    std::shared_ptr<http::WebSocket> socket, std::shared_ptr<const services::events::EventService> feed,
    SessionExecutionProcessQuery q, http::HeartbeatOptions heartbeat) {
  // The feed is opened only once the socket exists. An unknown session is no error here: the
  // client gets an empty list.
  auto opening = feed->stream_execution_processes_for_session_raw(q.session_id, q.show_soft_deleted.value_or(false));
  auto stream = co_await std::move(opening);
  co_await events::serve_list_socket(std::move(socket), std::move(stream), "execution processes by session",
                                     heartbeat);
}

awaitable<http::Response> stream_execution_processes_by_session_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto q = http::query<SessionExecutionProcessQuery>(req);
  if (!q) co_return std::move(q.error());
  co_return http::upgrade(
      [feed = state.events, query = *q, heartbeat = state.live.ws_heartbeat](std::shared_ptr<http::WebSocket> socket) {
        return handle_execution_processes_by_session_ws(std::move(socket), feed, query, heartbeat);
      });
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router one;
  one.get("/", bind<get_execution_process_by_id>(state))
      .post("/stop", bind<stop_execution_process>(state))
      .get("/repo-states", bind<get_execution_process_repo_states>(state))
      .get("/raw-logs/ws", bind<stream_raw_logs_ws>(state))
      .get("/normalized-logs/ws", bind<stream_normalized_logs_ws>(state))
      .get("/normalized-entries", bind<get_normalized_entries>(state));
  // Covers the routes of `one` only. The list and the session socket have no process id in their
  // path and must stay outside it.
  one.layer(middleware::load_execution_process_middleware(state.db));

  http::Router processes;
  processes.get("/", bind<list_by_session>(state))
      .get("/stream/session/ws", bind<stream_execution_processes_by_session_ws>(state))
      .nest("/{id}", std::move(one));

  http::Router r;
  // The nested parts add up to paths such as `/execution-processes/{id}/raw-logs/ws`.
  r.nest("/execution-processes", std::move(processes));
  return r;
}

}  // namespace zq::server::routes::execution_processes
