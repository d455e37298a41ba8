/*
 * Passes the listing of a project's statuses on to the shared service, with the query checked
 * before the client is looked up.
 */
#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote/router.h"
#include "server/routes/remote_relay.h"

namespace zq::server::routes::remote {

using boost::asio::awaitable;

// The project id is a required part of the query; its name here is the name of the query
// parameter.
struct ListProjectStatusesQuery {
  utils::Uuid project_id;
};
BOOST_DESCRIBE_STRUCT(ListProjectStatusesQuery, (), (project_id))

namespace {

awaitable<http::Response> list_project_statuses(const AppState& state, http::Request& req) {
  auto q = http::query<ListProjectStatusesQuery>(req);
  if (!q) co_return std::move(q.error());
  const auto client = state.remote_client;
  // Without a client the answer is a 400 and nothing is sent.
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_project_statuses(q->project_id));
  co_return co_await std::move(op);
}

}  // namespace

// A hyphen here, an underscore at the service.
http::Router project_statuses_router(const AppState& state) {
  http::Router r;
  r.get("/project-statuses", bind<list_project_statuses>(state));
  return r;
}

}  // namespace zq::server::routes::remote
