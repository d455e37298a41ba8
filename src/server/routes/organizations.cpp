/*
 * Handles HTTP requests on organizations, their members and their invitations by turning each into
 * a call on the remote client held in AppState. A handler reads its path parameters, then its JSON
 * body, then checks the client, and returns at the first of these that fails, so malformed input
 * gets its own error even when no remote client is configured. The two creations await the client
 * themselves because they need the typed record for their analytics event; the others hand the
 * pending call to relay or relay_removal. The router function binds the handlers to methods and
 * paths.
 */
#include "server/routes/organizations.h"

#include <nlohmann/json.hpp>

#include "server/http/extract.h"
#include "server/routes/handler.h"
#include "server/routes/remote_relay.h"

namespace zq::server::routes::organizations {

using boost::asio::awaitable;
namespace rr = remote_records;

namespace {

awaitable<http::Response> list_organizations(const AppState& state, http::Request&) {
  // The client tested for null is the very one the call is made on, and this copy stays in the
  // coroutine frame until the awaited call has finished.
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_organizations());
  // An awaitable can be moved but not copied, hence the std::move into co_await; op must not be
  // awaited again.
  co_return co_await std::move(op);
}

awaitable<http::Response> create_organization(const AppState& state, http::Request& req) {
  auto body = http::json_body<rr::CreateOrganizationRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // Awaited here and not through relay, because the new id has to be read from the typed result
  // before it becomes a response.
  auto call = client->create_organization(std::move(*body));
  auto created = co_await std::move(call);
  if (!created) co_return ApiError(std::move(created.error())).into_response();
  // Reached only after the service has accepted the creation, as a failed call has already
  // returned. The id must be read before the next statement moves the record out of created.
  state.analytics.track_if_analytics_allowed("organization_created",
                                             {{"org_id", created->organization.id.to_string()}});
  co_return ok(std::move(*created));
}

awaitable<http::Response> get_organization(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "org_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->get_organization(*id));
  co_return co_await std::move(op);
}

awaitable<http::Response> update_organization(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "org_id");
  if (!id) co_return std::move(id.error());
  // The path comes before the body: a request with a bad org_id and a bad body is answered for the
  // org_id alone.
  auto body = http::json_body<rr::UpdateOrganizationRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->update_organization(*id, std::move(*body)));
  co_return co_await std::move(op);
}

awaitable<http::Response> delete_organization(const AppState& state, http::Request& req) {
  auto id = http::path_uuid(req, "org_id");
  if (!id) co_return std::move(id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // On success relay_removal answers 204 with no body, where relay answers 200 with the service's
  // record.
  auto op = relay_removal(client->delete_organization(*id));
  co_return co_await std::move(op);
}

awaitable<http::Response> create_invitation(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  auto body = http::json_body<rr::CreateInvitationRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto call = client->create_invitation(*org_id, std::move(*body));
  auto created = co_await std::move(call);
  if (!created) co_return ApiError(std::move(created.error())).into_response();
  // A reference into created, so it must not be used once the record is moved out below.
  const auto& invitation = created->invitation;
  // The org_id comes from the request path, not from the service's answer. A role other than ADMIN
  // is reported as MEMBER, so a further enum value would need its own branch here.
  state.analytics.track_if_analytics_allowed(
      "invitation_created", {{"invitation_id", invitation.id.to_string()},
                             {"org_id", org_id->to_string()},
                             {"role", invitation.role == rr::MemberRole::ADMIN ? "ADMIN" : "MEMBER"}});
  co_return ok(std::move(*created));
}

awaitable<http::Response> list_invitations(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_invitations(*org_id));
  co_return co_await std::move(op);
}

awaitable<http::Response> revoke_invitation(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  auto body = http::json_body<rr::RevokeInvitationRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // The invitation to revoke is named in the body of a POST, yet the reply is that of a removal:
  // 204 and empty.
  auto op = relay_removal(client->revoke_invitation(*org_id, std::move(*body)));
  co_return co_await std::move(op);
}

awaitable<http::Response> get_invitation(const AppState& state, http::Request& req) {
  // Read as text, not as a UUID, because tokens may hold other characters. This look-up works
  // without a sign-in.
  auto token = http::path_text(req, "token");
  if (!token) co_return std::move(token.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->get_invitation(std::move(*token)));
  co_return co_await std::move(op);
}

awaitable<http::Response> accept_invitation(const AppState& state, http::Request& req) {
  auto token = http::path_text(req, "token");
  if (!token) co_return std::move(token.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  // Unlike the look-up, acceptance answers 401 when signed out. The token alone identifies the
  // invitation, so no org_id is taken.
  auto op = relay(client->accept_invitation(std::move(*token)));
  co_return co_await std::move(op);
}

awaitable<http::Response> list_members(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->list_members(*org_id));
  co_return co_await std::move(op);
}

awaitable<http::Response> remove_member(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  // Checked after org_id, so when both ids are malformed the reply is about org_id.
  auto user_id = http::path_uuid(req, "user_id");
  if (!user_id) co_return std::move(user_id.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay_removal(client->remove_member(*org_id, *user_id));
  co_return co_await std::move(op);
}

awaitable<http::Response> update_member_role(const AppState& state, http::Request& req) {
  auto org_id = http::path_uuid(req, "org_id");
  if (!org_id) co_return std::move(org_id.error());
  auto user_id = http::path_uuid(req, "user_id");
  if (!user_id) co_return std::move(user_id.error());
  // A role the record does not know fails here: "OWNER" gets a 422 and no call is made.
  auto body = http::json_body<rr::UpdateMemberRoleRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto client = state.remote_client;
  if (!client) co_return remote_not_configured();
  auto op = relay(client->update_member_role(*org_id, *user_id, std::move(*body)));
  co_return co_await std::move(op);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  // These paths carry no /api prefix; callers reach them as /api/organizations and so on.
  r.get("/organizations", bind<list_organizations>(state)).post("/organizations", bind<create_organization>(state));
  // One parameter name per position: the router's tree requires it.
  r.get("/organizations/{org_id}", bind<get_organization>(state))
      .patch("/organizations/{org_id}", bind<update_organization>(state))
      .del("/organizations/{org_id}", bind<delete_organization>(state));
  r.post("/organizations/{org_id}/invitations", bind<create_invitation>(state))
      .get("/organizations/{org_id}/invitations", bind<list_invitations>(state));
  r.post("/organizations/{org_id}/invitations/revoke", bind<revoke_invitation>(state));
  // The token routes sit outside /organizations, so a caller holding only a token can use them.
  r.get("/invitations/{token}", bind<get_invitation>(state));
  r.post("/invitations/{token}/accept", bind<accept_invitation>(state));
  r.get("/organizations/{org_id}/members", bind<list_members>(state));
  // The parameter names must match what the handler passes to path_uuid, here org_id and user_id.
  r.del("/organizations/{org_id}/members/{user_id}", bind<remove_member>(state));
  r.patch("/organizations/{org_id}/members/{user_id}/role", bind<update_member_role>(state));
  return r;
}

}  // namespace zq::server::routes::organizations
