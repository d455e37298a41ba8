/*
 * Passes the issue routes on to the shared service. A handler reads its path id, query or body
 * first, then looks for the client, and finally makes one client call whose outcome becomes the
 * answer. Malformed input is thus reported even when no client is configured. Four of the handlers
 * leave the answer to `relay`; the delete builds its own.
 */
#include <nlohmann/json.hpp>

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote/router.h"
#include "server/routes/remote_relay.h"

namespace zq::server::routes::remote {

using boost::asio::awaitable;
namespace rr = remote_records;

// Issues are listed by project, so the id is required. The description below is what lets the
// query parser find the field by name.
struct ListIssuesQuery {
  utils::Uuid project_id;
};
BOOST_DESCRIBE_STRUCT(ListIssuesQuery, (), (project_id))

namespace {

// A query without a valid project id returns the parser's own response, and the service is not
// called.
awaitable<http::Response> list_issues(const AppState& state, http::Request& req) {
  auto q = http::query<ListIssuesQuery>(req);
  if (!q) co_return std::move(q.error());
  // The local copy stays in the coroutine's frame until the call has been answered.
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_issues(q->project_id));
  co_return co_await std::move(op);
}

awaitable<http::Response> create_issue(const AppState& state, http::Request& req) {
  auto body = http::json_body<rr::CreateIssueRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // The body is moved into the call and must not be read afterwards.
  auto op = relay(client->create_issue(std::move(*body)));
  co_return co_await std::move(op);
}

awaitable<http::Response> get_issue(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "issue_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->get_issue(*id));
  co_return co_await std::move(op);
}

// The id is checked before the body, so a request with both wrong reports the id.
awaitable<http::Response> update_issue(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "issue_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<rr::UpdateIssueRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->update_issue(*id, std::move(*body)));
  co_return co_await std::move(op);
}

// The service's DeleteResponse must decode; its transaction number is not passed on.
awaitable<http::Response> delete_issue(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "issue_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // Awaited here rather than through `relay`, which would send the decoded record on as `data`.
  auto call = client->delete_issue(*id);
  auto deleted = co_await std::move(call);
  if (!deleted) co_return ApiError(std::move(deleted.error())).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

// The paths lack the "/remote" prefix, which is added where this family is nested.
http::Router issues_router(const AppState& state) {
  http::Router r;
  r.get("/issues", bind<list_issues>(state)).post("/issues", bind<create_issue>(state));
  r.get("/issues/{issue_id}", bind<get_issue>(state))
      .patch("/issues/{issue_id}", bind<update_issue>(state))
      .del("/issues/{issue_id}", bind<delete_issue>(state));
  return r;
}

}  // namespace zq::server::routes::remote
