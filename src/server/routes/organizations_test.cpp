/*
 * Exercises the organization, invitation and member routes, together with the /api/remote issue,
 * project, status and workspace routes, against a fake of the remote service. Each test sends
 * requests through the local server, then checks both the reply and what the fake recorded. One
 * table of valid requests drives the success, signed-out and unconfigured tests; further tests
 * cover request bodies, token encoding, service failures and analytics. The server is built again
 * with server_.emplace after a test swaps the remote client or attaches the analytics collector.
 */
#include "server/routes/organizations.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/routes/analytics_collector.h"
#include "server/routes/shared_service_fixture.h"
#include "utils/text/percent_encoding.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// The proxy routes' common cases: one route, its request, and the service
// call it makes.
struct ProxyCase {
  // The request sent to the local server; the two service_ fields describe the call expected at
  // the fake.
  std::string method;
  std::string target;
  std::optional<Json> body;
  std::string service_method;
  std::string service_path;  // without the query
  // The local reply's status, not the service's; the removals answered without a body set 204.
  unsigned status = 200;
};

// Seeds the fake with one organization and the records under it, so that the requests in
// every_route name things that exist. The ids are kept as strings, ready to be joined into paths
// and JSON.
class SharedServiceRoutes : public SharedServiceApiTest {
 protected:
  SharedServiceRoutes() {
    org_ = fake_.add_organization("Acme", "acme");
    member_ = fake_.add_member(org_, "bob@example.com");
    invitation_ = fake_.add_invitation(org_, "invite-token", "carol@example.com");
    project_ = fake_.add_project(org_, "App");
    status_ = fake_.add_status(project_, "Todo");
    issue_ = fake_.add_issue(project_, status_, "First");
    // The workspace is registered under an id generated on this side, which the by-local-id route
    // then looks up.
    fake_.add_workspace(project_, local_workspace_);
  }
  // Holds just the keys that the tests set for a new issue. The refusal test erases sort_order or
  // extension_metadata from a copy to show that both are required.
  Json issue_body() const {
    return Json{{"project_id", project_}, {"status_id", status_}, {"title", "New"}, {"sort_order", 2.5},
                {"extension_metadata", {{"k", 1}}}};
  }
  // The order matters when the list is run from top to bottom against one fake: records are read
  // and changed before they are removed. The member's role is patched before the member is
  // deleted, the issue is deleted after its PATCH, and the organization goes last because the
  // other records hang from it.
  std::vector<ProxyCase> every_route() const {
    const std::string o = "/api/organizations/" + org_;
    const std::string vo = "/v1/organizations/" + org_;
    return {
        {"GET", "/api/organizations", {}, "GET", "/v1/organizations"},
        {"POST", "/api/organizations", Json{{"name", "Beta"}, {"slug", "beta"}}, "POST", "/v1/organizations"},
        {"GET", o, {}, "GET", vo},
        {"PATCH", o, Json{{"name", "Acme 2"}}, "PATCH", vo},
        {"POST", o + "/invitations", Json{{"email", "dan@example.com"}, {"role", "ADMIN"}}, "POST", vo + "/invitations"},
        {"GET", o + "/invitations", {}, "GET", vo + "/invitations"},
        {"POST", o + "/invitations/revoke", Json{{"invitation_id", invitation_}}, "POST", vo + "/invitations/revoke", 204},
        {"GET", "/api/invitations/invite-token", {}, "GET", "/v1/invitations/invite-token"},
        {"POST", "/api/invitations/invite-token/accept", {}, "POST", "/v1/invitations/invite-token/accept"},
        {"GET", o + "/members", {}, "GET", vo + "/members"},
        {"PATCH", o + "/members/" + member_ + "/role", Json{{"role", "ADMIN"}}, "PATCH", vo + "/members/" + member_ + "/role"},
        {"DELETE", o + "/members/" + member_, {}, "DELETE", vo + "/members/" + member_, 204},
        {"GET", "/api/remote/issues?project_id=" + project_, {}, "GET", "/v1/issues"},
        {"POST", "/api/remote/issues", issue_body(), "POST", "/v1/issues"},
        {"GET", "/api/remote/issues/" + issue_, {}, "GET", "/v1/issues/" + issue_},
        {"PATCH", "/api/remote/issues/" + issue_, Json{{"title", "Renamed"}}, "PATCH", "/v1/issues/" + issue_},
        {"DELETE", "/api/remote/issues/" + issue_, {}, "DELETE", "/v1/issues/" + issue_},
        {"GET", "/api/remote/projects?organization_id=" + org_, {}, "GET", "/v1/projects"},
        {"GET", "/api/remote/projects/" + project_, {}, "GET", "/v1/projects/" + project_},
        {"GET", "/api/remote/project-statuses?project_id=" + project_, {}, "GET", "/v1/project_statuses"},
        {"GET", "/api/remote/workspaces/by-local-id/" + local_workspace_, {}, "GET",
         "/v1/workspaces/by-local-id/" + local_workspace_},
        {"DELETE", o, {}, "DELETE", vo, 204},
    };
  }
  // Searches for a key at any depth, through objects and arrays. It compares keys only, so a
  // string value equal to the key does not count, and a scalar or null yields false.
  static bool mentions(const Json& j, std::string_view key) {
    if (j.is_object()) {
      for (const auto& [k, v] : j.items())
        if (k == key || mentions(v, key)) return true;
    }
    if (j.is_array())
      for (const auto& v : j)
        if (mentions(v, key)) return true;
    return false;
  }
  std::string message(const test::HttpReply& r) { return json(r)["message"]; }

  std::string org_, member_, invitation_, project_, status_, issue_;
  std::string local_workspace_ = utils::Uuid::new_v4().to_string();
};

TEST_F(SharedServiceRoutes, EveryRouteMakesItsOneCallAndRelaysTheRecord) {
  sign_in();
  const auto cases = every_route();
  // Guards against a row being lost from the table; a new route needs both its row and this number
  // changed.
  ASSERT_EQ(cases.size(), 22u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The fake's log grows over the whole test, so the check is on the difference, not on the
    // total. A second call to the service for one request would make it before + 2 and fail.
    const auto before = fake_.requests_to(c.service_method, c.service_path).size();
    auto reply = call(c.method, c.target, c.body);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(fake_.requests_to(c.service_method, c.service_path).size(), before + 1);
    // A 204 has no body to parse, so the envelope checks below must be skipped.
    if (c.status == 204) {
      EXPECT_EQ(reply.body, "");
      continue;
    }
    const auto body = json(reply);
    EXPECT_EQ(body["success"], true);
    EXPECT_FALSE(mentions(body["data"], "service_revision")) << "the service's extra member is dropped";
  }
  // Spot checks of the relayed records.
  const auto other = fake_.add_organization("Other", "other");
  // The table has already deleted org_ and issue_, hence the new organization here and the new
  // issue below.
  auto patched = json(call("PATCH", "/api/organizations/" + other, Json{{"name", "Other 2"}}))["data"];
  EXPECT_EQ(patched["name"], "Other 2");
  EXPECT_EQ(patched["id"], other) << "the bare Organization";
  const auto fresh = fake_.add_issue(project_, status_, "Fresh");
  auto renamed = json(call("PATCH", "/api/remote/issues/" + fresh, Json{{"title", "Renamed"}}))["data"];
  // The outer "data" of the envelope is already removed, so this inner "data" belongs to the issue
  // record itself, next to its txid.
  EXPECT_EQ(renamed["data"]["title"], "Renamed");
  EXPECT_TRUE(renamed["txid"].is_number());
  EXPECT_EQ(json(call("GET", "/api/remote/issues/" + fresh))["data"]["title"], "Renamed");
  // Deleting an issue answers 200 with a null "data", unlike the organization, member and
  // invitation removals, which answer 204.
  EXPECT_TRUE(json(call("DELETE", "/api/remote/issues/" + fake_.add_issue(project_, status_, "x")))["data"].is_null());
  auto accepted = fake_.requests_to("POST", "/v1/invitations/invite-token/accept").at(0);
  // Acceptance sends no body but does carry the bearer token. The look-up carries no Authorization
  // header, even though the user is signed in here.
  EXPECT_EQ(accepted.body, "");
  EXPECT_TRUE(accepted.header("Authorization").starts_with("Bearer "));
  EXPECT_EQ(fake_.requests_to("GET", "/v1/invitations/invite-token").at(0).header("Authorization"), "");
  EXPECT_EQ(fake_.requests_to("GET", "/v1/issues").at(0).target, "/v1/issues?project_id=" + project_);
}

TEST_F(SharedServiceRoutes, SignedOutEveryTokenRouteAnswers401AndSendsNothing) {
  for (const auto& c : every_route()) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto reply = call(c.method, c.target, c.body);
    // The comparison is with the whole path, so the accept route, which only begins the same way,
    // is still expected to answer 401.
    if (c.service_path == "/v1/invitations/invite-token") {
      EXPECT_EQ(reply.status, 200u) << "the invitation look-up needs no sign-in";
      continue;
    }
    EXPECT_EQ(reply.status, 401u);
    EXPECT_EQ(message(reply), "Unauthorized. Please sign in again.");
  }
  // The look-up is the sole request on record: the refused routes did not reach the service, not
  // even to refresh a token.
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].target, "/v1/invitations/invite-token");
}

TEST_F(SharedServiceRoutes, WithoutAClientRoutesSayItIsNotConfiguredAfterTheFrameworksRefusals) {
  state_->remote_client = nullptr;
  // Rebuilds the server so that the routes are bound with the null client in place.
  server_.emplace(router(*state_));
  for (const auto& c : every_route()) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto reply = call(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(message(reply), "Remote client not configured");
  }
  // Malformed paths and queries must win over the missing client. Both cases answer 400, so the
  // body tells them apart: the refusal is plain text, while "Remote client not configured" comes
  // in a JSON object. A project_id given twice is refused as well, even with equal values.
  const std::pair<std::string, std::string> refused[] = {
      {"GET", "/api/organizations/not-a-uuid"},
      {"DELETE", "/api/organizations/" + org_ + "/members/nope"},
      {"GET", "/api/remote/issues"},
      {"GET", "/api/remote/issues?project_id=nope"},
      {"GET", "/api/remote/issues?project_id=" + project_ + "&project_id=" + project_},
      {"GET", "/api/remote/projects"},
      {"GET", "/api/remote/project-statuses?organization_id=" + org_},
      {"GET", "/api/remote/workspaces/by-local-id/x"},
  };
  for (const auto& [method, target] : refused) {
    auto reply = call(method, target);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_FALSE(reply.body.starts_with("{")) << target << ": plain text";
  }
  // The slug is missing, so body parsing answers 422 before the client is looked at.
  EXPECT_EQ(call("POST", "/api/organizations", Json{{"name", "x"}}).status, 422u);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(SharedServiceRoutes, BodiesAreRefusedOrForwardedAsTheirRecordsWriteThem) {
  sign_in();
  const std::string o = "/api/organizations/" + org_;
  struct Refusal {
    std::string method, target;
    Json body;
    // Text that the 422 reply must contain: the offending value for a bad role, or the key that is
    // missing or null.
    std::string names;
  };
  auto no_sort = issue_body();
  no_sort.erase("sort_order");
  auto no_meta = issue_body();
  no_meta.erase("extension_metadata");
  // Roles are matched with their exact case, so "admin" is refused where "ADMIN" is accepted. In a
  // PATCH, title and sort_order may be left out but not set to null.
  const std::vector<Refusal> refusals{
      {"POST", o + "/invitations", {{"email", "a@b.c"}, {"role", "admin"}}, "admin"},
      {"PATCH", o + "/members/" + member_ + "/role", {{"role", "OWNER"}}, "OWNER"},
      {"POST", "/api/organizations", {{"name", "x"}}, "slug"},
      {"POST", "/api/organizations", Json::object(), "name"},
      {"POST", "/api/remote/issues", no_sort, "sort_order"},
      {"POST", "/api/remote/issues", no_meta, "extension_metadata"},
      {"PATCH", "/api/remote/issues/" + issue_, {{"title", nullptr}}, "title"},
      {"PATCH", "/api/remote/issues/" + issue_, {{"sort_order", nullptr}}, "sort_order"},
  };
  for (const auto& r : refusals) {
    auto reply = call(r.method, r.target, r.body);
    EXPECT_EQ(reply.status, 422u) << r.body.dump();
    EXPECT_NE(reply.body.find(r.names), std::string::npos) << reply.body;
  }
  // Compares the refreshes with all recorded requests, so the check holds however many refreshes
  // took place.
  EXPECT_EQ(fake_.requests_to("POST", "/v1/tokens/refresh").size(), fake_.requests().size()) << "no call but refreshes";

  // Takes the newest matching request, so at least one must exist: back() on an empty list is
  // undefined. The auto return type makes the result a copy of the body.
  const auto last_body = [&](const std::string& method, const std::string& path) {
    return fake_.requests_to(method, path).back().body;
  };
  // Keys that the record does not have are dropped, not refused: slug and issue_prefix vanish and
  // only the name is forwarded.
  call("PATCH", o, Json{{"name", "N"}, {"slug", "s"}, {"issue_prefix", "P"}});
  EXPECT_EQ(last_body("PATCH", "/v1/organizations/" + org_), R"({"name":"N"})");
  call("POST", o + "/invitations", Json{{"email", "e@x.y"}, {"role", "MEMBER"}, {"note", "hi"}});
  EXPECT_EQ(last_body("POST", "/v1/organizations/" + org_ + "/invitations"), R"({"email":"e@x.y","role":"MEMBER"})");
  const std::string issue_path = "/v1/issues/" + issue_;
  // An absent key and a null one must stay distinct on the way through. An empty object is
  // forwarded as {}, while a null description is forwarded as null. The comparison is on the exact
  // text, so an added default would fail it.
  for (auto [sent, forwarded] : {std::pair{Json::object(), "{}"},
                                 {Json{{"description", nullptr}}, R"({"description":null})"},
                                 {Json{{"extension_metadata", nullptr}}, R"({"extension_metadata":null})"},
                                 {Json{{"title", "T"}}, R"({"title":"T"})"}}) {
    ASSERT_EQ(call("PATCH", "/api/remote/issues/" + issue_, sent).status, 200u) << sent.dump();
    EXPECT_EQ(last_body("PATCH", issue_path), forwarded);
  }
  ASSERT_EQ(call("POST", "/api/remote/issues", issue_body()).status, 200u);
  // The request sets 5 keys and 13 are forwarded, so a creation also writes out the 8 that were
  // not given, unlike a PATCH.
  EXPECT_EQ(Json::parse(last_body("POST", "/v1/issues")).size(), 13u) << "every key of the record";

  // Upper-case ids reach the service in lower case; an extra query key is dropped.
  std::string upper = project_;
  // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
  // and hyphens pass through unchanged.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_EQ(call("GET", "/api/remote/issues?project_id=" + upper + "&extra=1").status, 200u);
  EXPECT_EQ(fake_.requests_to("GET", "/v1/issues").back().target, "/v1/issues?project_id=" + project_);
  ASSERT_EQ(call("GET", "/api/remote/projects/" + upper).status, 200u);
  EXPECT_EQ(fake_.requests().back().target, "/v1/projects/" + project_);
}

TEST_F(SharedServiceRoutes, InvitationTokensStayOneSegmentOfTheInvitationEndpoints) {
  sign_in();
  // Gets the refresh out of the way, so that the positions counted from the end of the log below
  // are not shifted by it.
  ASSERT_EQ(call("GET", "/api/organizations").status, 200u);  // the refresh after the start
  // Put unescaped into a URL, these would split the path, start a query, start a fragment or climb
  // to the parent path.
  for (std::string token : {"a/b", "a?b", "a#b", ".."}) {
    SCOPED_TRACE(token);
    fake_.add_invitation(org_, token, "x@example.com");
    const auto local = utils::encode_path_segment(token);
    EXPECT_EQ(call("GET", "/api/invitations/" + local).status, 200u);
    EXPECT_EQ(call("POST", "/api/invitations/" + local + "/accept").status, 200u);
    const auto requests = fake_.requests();
    // Each of the two calls adds one request, so the look-up is second from last and the
    // acceptance is last. Both must carry the token encoded exactly as the caller sent it.
    EXPECT_EQ(requests[requests.size() - 2].target, "/v1/invitations/" + local);
    EXPECT_EQ(requests.back().target, "/v1/invitations/" + local + "/accept");
  }
}

TEST_F(SharedServiceRoutes, TheServicesFailuresReachTheCaller) {
  sign_in();
  struct Case {
    const char* name;
    // The fake's scripted replies for this one call; the 503 case queues three of them.
    std::vector<test::FakeResponse> answers;
    unsigned status;
    std::string message;
  };
  // The service's status is passed on, and the message is the first that fits: a string under
  // "error", else the raw body, else a general text when the body is empty. A 200 that does not
  // parse as the record becomes a 400.
  const std::vector<Case> cases{
      {"coded 404", {{404, R"({"error":"no such org"})"}}, 404, "no such org"},
      {"non-string error", {{404, R"({"error":1})"}}, 404, R"({"error":1})"},
      {"plain 409", {{409, "taken", "text/plain"}}, 409, "taken"},
      {"empty", {{404, "", "text/plain"}}, 404, "Remote service error. Please try again."},
      {"503 three times", {{503, "busy", "text/plain"}, {503, "busy", "text/plain"}, {503, "busy", "text/plain"}}, 503, "busy"},
      {"not the record", {{200, R"({"orgs":[]})"}}, 400, "Unexpected response from remote service."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.script("GET", "/v1/organizations", c.answers);
    auto reply = call("GET", "/api/organizations");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(message(reply), c.message);
  }
  // The 204 routes never read the service's body; the removal of an issue must be a DeleteResponse.
  fake_.script("DELETE", "/v1/organizations/" + org_, {{200, "not json at all", "text/plain"}});
  EXPECT_EQ(call("DELETE", "/api/organizations/" + org_).status, 204u);
  fake_.script("DELETE", "/v1/issues/" + issue_, {{200, "", "text/plain"}});
  auto empty = call("DELETE", "/api/remote/issues/" + issue_);
  EXPECT_EQ(empty.status, 400u);
  EXPECT_EQ(message(empty), "Unexpected response from remote service.");

  // A refresh refused with a code.
  ASSERT_TRUE(state_->auth->save_credentials({fake_.refresh_token(), std::nullopt, std::nullopt}));
  fake_.script("POST", "/v1/tokens/refresh", {{400, R"({"error":"expired_token"})"}});
  auto expired = call("GET", "/api/organizations");
  EXPECT_EQ(expired.status, 401u);
  EXPECT_EQ(message(expired), "The link or token has expired.");

  // Nothing listening.
  state_->remote_client = *services::remote_client::create_remote_client(
      "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()), *state_->auth,
      {std::chrono::milliseconds(2000), std::chrono::milliseconds(10)});
  server_.emplace(router(*state_));
  // The look-up needs no token, so the 502 comes from the call itself and not from a refresh that
  // failed first.
  auto refused = call("GET", "/api/invitations/invite-token");
  EXPECT_EQ(refused.status, 502u);
  EXPECT_EQ(message(refused), "Remote service unavailable. Please try again.");
}

TEST_F(SharedServiceRoutes, CreationsSendTheirAnalyticsEventsOnlyWhenAllowedAndSuccessful) {
  sign_in();
  AnalyticsCollector analytics(*state_);
  // The collector is attached to the state first, then the routes are bound to it again.
  server_.emplace(router(*state_));
  auto org = json(call("POST", "/api/organizations", Json{{"name", "Beta"}, {"slug", "beta"}}))["data"];
  // Compared as text, so an additional property or another key order in the event would fail too.
  EXPECT_EQ(analytics.only("organization_created").dump(),
            nlohmann::ordered_json({{"org_id", org["organization"]["id"]}}).dump());
  auto invitation = json(call("POST", "/api/organizations/" + org_ + "/invitations",
                              Json{{"email", "m@example.com"}, {"role", "MEMBER"}}))["data"];
  EXPECT_EQ(analytics.only("invitation_created").dump(),
            nlohmann::ordered_json(
                {{"invitation_id", invitation["invitation"]["id"]}, {"org_id", org_}, {"role", "MEMBER"}})
                .dump());

  // A refused creation must send no event; the count at the end covers this along with the next
  // case.
  fake_.script("POST", "/v1/organizations", {{409, "taken", "text/plain"}});
  EXPECT_EQ(call("POST", "/api/organizations", Json{{"name", "Beta"}, {"slug", "beta"}}).status, 409u);
  auto off = state_->config->snapshot();
  // Switching analytics off must not affect the creation itself, which still answers 200.
  off.analytics_enabled = false;
  state_->config->replace(off);
  EXPECT_EQ(call("POST", "/api/organizations", Json{{"name", "Gamma"}, {"slug", "gamma"}}).status, 200u);
  // The absence of an event cannot be waited for, so this leaves time for a late one to arrive
  // before counting. The 2 expected are the first organization's and the invitation's.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(analytics.events().size(), 2u) << "nothing after a failure or with analytics off";
}

}  // namespace
}  // namespace zq::server::routes::testing
