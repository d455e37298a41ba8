/*
 * Opens the workspace-list and diff WebSockets in two stages. The route handlers check the upgrade
 * and the query while an ordinary HTTP error can still be returned, then hand http::upgrade a
 * callback. That callback starts a coroutine that opens the source stream and forwards it to the
 * socket with heartbeats until the client leaves.
 */
#include "server/routes/task_attempts/live_streams.h"

#include "db/models/workspace.h"
#include "server/http/extract.h"
#include "server/http/websocket.h"
#include "server/http/ws_forward.h"
#include "server/routes/events.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/requests.h"
#include "server/routes/ws_frames.h"
#include "services/attempts/container/container_service.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

using boost::asio::awaitable;
using db::models::Workspace;

namespace {

// The parameters are taken by value because a coroutine may outlive its caller's locals; the
// shared pointer keeps the feed alive while the socket runs.
awaitable<void> handle_workspaces_ws(std::shared_ptr<http::WebSocket> socket,
                                     std::shared_ptr<const services::events::EventService> feed,
                                     WorkspaceStreamQuery q, http::HeartbeatOptions heartbeat) {
  auto opening = feed->stream_workspaces_raw(q.archived, q.limit);
  auto stream = co_await std::move(opening);
  co_await events::serve_list_socket(std::move(socket), std::move(stream), "workspaces", heartbeat);
}

awaitable<void> handle_task_attempt_diff_ws(std::shared_ptr<http::WebSocket> socket,
                                            std::shared_ptr<services::container::ContainerService> containers,
                                            Workspace workspace, bool stats_only, http::HeartbeatOptions heartbeat) {
  auto opening = containers->stream_diff(std::move(workspace), stats_only);
  auto stream = co_await std::move(opening);
  // The connection is already a WebSocket here, so no HTTP status can report the failure: it is
  // logged and the socket dropped without a frame.
  if (!stream) {
    spdlog::warn("diff WS closed: {}", stream.error().to_string());
    socket->abort();
    co_return;
  }
  co_await http::forward_with_heartbeat(std::move(socket), ws_frames(std::move(*stream)), heartbeat);
}

}  // namespace

awaitable<http::Response> stream_workspaces_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  auto q = http::query<WorkspaceStreamQuery>(req);
  if (!q) co_return std::move(q.error());
  // The callback captures copies and shared pointers, not the request or the state, so it does not
  // depend on how long those live.
  co_return http::upgrade(
      [feed = state.events, query = *q,
       heartbeat = http::HeartbeatOptions::until_client_leaves(state.live.workspace_ws_heartbeat)](
          std::shared_ptr<http::WebSocket> socket) { return handle_workspaces_ws(std::move(socket), feed, query, heartbeat); });
}

awaitable<http::Response> stream_task_attempt_diff_ws(const AppState& state, http::Request& req) {
  if (auto upgradable = http::check_upgrade(req); !upgradable) co_return std::move(upgradable.error());
  // A bad query returns before the touch below, so a refused request does not count as use of the
  // workspace.
  auto q = http::query<DiffStreamQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto workspace = *req.extensions.get<Workspace>();
  // Opening the diff counts as using the workspace; a failed touch changes nothing else.
  auto touching = blocking([&] { return Workspace::touch(state.db.pool(), workspace.id); });
  (void)co_await std::move(touching);
  co_return http::upgrade([containers = state.containers, workspace, stats_only = q->stats_only,
                           heartbeat = http::HeartbeatOptions::until_client_leaves(state.live.workspace_ws_heartbeat)](
                              std::shared_ptr<http::WebSocket> socket) {
    return handle_task_attempt_diff_ws(std::move(socket), containers, workspace, stats_only, heartbeat);
  });
}

}  // namespace zq::server::routes::task_attempts
