/*
 * Finds the shared service's workspace record from the id the workspace has locally, and relays
 * it.
 */
#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote/router.h"
#include "server/routes/remote_relay.h"

namespace zq::server::routes::remote {

using boost::asio::awaitable;

namespace {

// The id in the path is the local one, not the service's own, and is sent on without a look into
// the local database.
awaitable<http::Response> get_workspace_by_local_id(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "local_workspace_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->get_workspace_by_local_id(*id));
  co_return co_await std::move(op);
}

}  // namespace

http::Router workspaces_router(const AppState& state) {
  http::Router r;
  // The fixed segment "by-local-id" tells which kind of id follows.
  r.get("/workspaces/by-local-id/{local_workspace_id}", bind<get_workspace_by_local_id>(state));
  return r;
}

}  // namespace zq::server::routes::remote
