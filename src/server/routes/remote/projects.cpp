/*
 * Passes the listing of an organization's projects, and the reading of a single one, on to the
 * shared service. Both handlers check their input, then the client, and let `relay` turn the
 * result into the answer.
 */
#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote/router.h"
#include "server/routes/remote_relay.h"

namespace zq::server::routes::remote {

using boost::asio::awaitable;

// Projects are listed for one organization, so a query without its id is refused.
struct ListRemoteProjectsQuery {
  utils::Uuid organization_id;
};
BOOST_DESCRIBE_STRUCT(ListRemoteProjectsQuery, (), (organization_id))

namespace {

awaitable<http::Response> list_remote_projects(const AppState& state, http::Request& req) {
  auto q = http::query<ListRemoteProjectsQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_projects(q->organization_id));
  co_return co_await std::move(op);
}

// The id comes from the path and must be a UUID; otherwise the response made by `path_uuid` is
// returned unchanged.
awaitable<http::Response> get_remote_project(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "project_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->get_project(*id));
  co_return co_await std::move(op);
}

}  // namespace

http::Router projects_router(const AppState& state) {
  http::Router r;
  r.get("/projects", bind<list_remote_projects>(state));
  r.get("/projects/{project_id}", bind<get_remote_project>(state));
  return r;
}

}  // namespace zq::server::routes::remote
