/*
 * Answers HTTP requests in-process as a shared web service would, keeping its records as JSON rows
 * in memory. A request enters handle, which splits the target into path segments and query, hands
 * out a scripted answer if one is queued, and otherwise passes on to route. Tests seed rows
 * through the add methods, and route reads and changes those same rows, so what a client writes
 * can be read back by the test. Tokens issued here are remembered, and routes past the sign-in
 * ones need one of them. One mutex guards the rows, tokens and scripts: public methods and handle
 * take it, while route, issue_token_locked, next_id and authorized expect it held.
 */
#include "tests/support/fake_shared_service.h"

#include <fmt/format.h>

#include <algorithm>

#include "utils/crypto/sha256.h"
#include "utils/text/base64url.h"

namespace zq::test {

namespace {

using FakeServiceJson = nlohmann::ordered_json;

// One fixed time for stored records, so answers do not vary with the clock; only token expiry
// reads the real time.
constexpr const char* kFakeServiceTime = "2026-01-01T00:00:00Z";

std::string fake_service_b64(std::string_view text) {
  return utils::base64url_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FakeResponse fake_service_json(int status, const FakeServiceJson& body) { return FakeResponse{status, body.dump()}; }
FakeResponse fake_service_error(int status, std::string_view code) {
  return fake_service_json(status, FakeServiceJson{{"error", code}});
}
FakeResponse fake_service_empty(int status = 204) { return FakeResponse{status, "", "text/plain"}; }

// Every record the service answers carries a member its clients do not know.
FakeServiceJson fake_service_extra(FakeServiceJson record) {
  // The record was passed by value, so the extra member goes into the answer and not into the
  // stored row.
  record["service_revision"] = 7;
  return record;
}

// Undoes percent-encoding: "a%20b" becomes "a b". A '+' stays a plus, and a '%' with fewer than
// two characters after it is copied as it stands.
std::string fake_service_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      // Together with the loop's own step this passes the '%' and both digits.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Finds the first row whose member equals the value, or null when there is none. A row without the
// member compares as JSON null and so never matches a string. The pointer goes into the vector:
// adding or erasing rows may leave it dangling, so use it before either.
FakeServiceJson* fake_service_find(std::vector<FakeServiceJson>& rows, const char* key, const std::string& value) {
  for (auto& row : rows)
    if (row.value(key, FakeServiceJson()) == value) return &row;
  return nullptr;
}

// Parses without exceptions, so an absent or malformed body gives nullopt. Valid JSON that is not
// an object, such as [] or 3, still comes back, which is why routes go on to check with contains
// or is_object.
std::optional<FakeServiceJson> fake_service_body(const FakeRequest& request) {
  auto body = FakeServiceJson::parse(request.body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

}  // namespace

// Builds a token in JWT shape: encoded header, encoded claims, then a fixed third part. Equal
// arguments give equal tokens, so the nonce, carried as "jti", is what tells two apart. Without
// exp the claim is left out entirely, and the token names no expiry.
std::string fake_access_token(std::string_view subject, std::optional<std::chrono::sys_seconds> exp,
                              std::string_view nonce) {
  FakeServiceJson claims{{"sub", subject}};
  if (!nonce.empty()) claims["jti"] = nonce;
  if (exp) claims["exp"] = exp->time_since_epoch().count();
  // The service checks no signature here: the part is a placeholder.
  return fake_service_b64(R"({"alg":"HS256","typ":"JWT"})") + "." + fake_service_b64(claims.dump()) + ".unsigned";
}

FakeSharedService::FakeSharedService()
    : user_id_("0b5e7a3c-1d2f-4e6a-9b8c-7d6e5f4a3b2c"),
      server_([this](const FakeRequest& request) { return handle(request); }) {
  // The server already holds a handler that reads this state, so even the first refresh token is
  // set under the lock.
  std::lock_guard lock(mutex_);
  latest_refresh_ = "fake-refresh-1";
  refresh_tokens_.insert(latest_refresh_);
}

// Picks the recorded requests by method and path, ignoring the query:
// "/v1/projects?organization_id=7" counts for "/v1/projects". The path is compared as sent, still
// percent-encoded. It reads the server's own record and so does not take this class's mutex.
std::vector<FakeRequest> FakeSharedService::requests_to(std::string_view method, std::string_view path) const {
  std::vector<FakeRequest> out;
  for (auto& r : server_.requests())
    if (r.method == method && std::string_view(r.target).substr(0, r.target.find('?')) == path) out.push_back(r);
  return out;
}

// Queues answers for one method and path, each used once and in order; a second call adds to the
// end. When the queue runs out, route answers again. The path must be given without a query and in
// its encoded form, since handle looks it up that way. Scripted answers come before the token
// check and change no rows.
void FakeSharedService::script(std::string method, std::string path, std::vector<FakeResponse> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[method + " " + path];
  for (auto& a : answers) queue.push_back(std::move(a));
}

// Takes no lock, because route calls it with the mutex held; it reads only the user id, which is
// set at construction.
FakeSharedService::Json FakeSharedService::profile() const {
  return Json{{"user_id", user_id_},
              {"username", "ann"},
              {"email", "ann@example.com"},
              {"providers", Json::array({Json{{"provider", "github"},
                                              {"username", "ann"},
                                              {"display_name", "Ann"},
                                              {"email", "ann@example.com"},
                                              {"avatar_url", nullptr}}})}};
}

std::string FakeSharedService::refresh_token() const {
  std::lock_guard lock(mutex_);
  return latest_refresh_;
}

// Applies to tokens that the refresh and redeem routes issue from now on; those already issued
// keep their expiry. With nullopt new tokens carry no "exp".
void FakeSharedService::set_token_lifetime(std::optional<std::chrono::seconds> lifetime) {
  std::lock_guard lock(mutex_);
  lifetime_ = lifetime;
}

// Issues a token with its own lifetime, leaving the one set for the routes alone. A negative
// lifetime gives an expiry in the past: -60s is a token that ran out a minute ago. The service
// still accepts it, since authorized looks only at whether it was issued.
std::string FakeSharedService::issue_access_token(std::chrono::seconds lifetime) {
  std::lock_guard lock(mutex_);
  return issue_token_locked(lifetime);
}

int FakeSharedService::refresh_count() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

// Call with the mutex held. Expiry is the current time in whole seconds plus the lifetime, so at
// 1000.7 with 60s the claim is 1060. The token is remembered in access_tokens_, which is what
// makes later requests with it pass.
std::string FakeSharedService::issue_token_locked(std::optional<std::chrono::seconds> lifetime) {
  std::optional<std::chrono::sys_seconds> exp;
  if (lifetime) exp = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + *lifetime;
  // A counter keeps two tokens of the same second apart.
  auto token = fake_access_token(user_id_, exp, std::to_string(++tokens_));
  access_tokens_.insert(token);
  return token;
}

// Call with the mutex held. The counter is shared by all kinds of record, so an id is not reused
// between, say, a project and an issue. A count of 12 gives 00000000-0000-4000-8000-000000000012.
std::string FakeSharedService::next_id() { return fmt::format("00000000-0000-4000-8000-{:012d}", ++ids_); }

// Adds the organization and makes the signed-in user its first member, as ADMIN. The returned id
// is what add_member, add_project and add_invitation take.
std::string FakeSharedService::add_organization(std::string name, std::string slug) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  organizations_.push_back(Json{{"id", id},
                                {"name", std::move(name)},
                                {"slug", std::move(slug)},
                                {"is_personal", false},
                                {"issue_prefix", "ZQ"},
                                {"created_at", kFakeServiceTime},
                                {"updated_at", kFakeServiceTime}});
  // Members live in a map by organization id, apart from the organization's own row.
  members_[id].push_back(Json{{"user_id", user_id_},
                              {"role", "ADMIN"},
                              {"joined_at", kFakeServiceTime},
                              {"first_name", "Ann"},
                              {"last_name", nullptr},
                              {"username", "ann"},
                              {"email", "ann@example.com"},
                              {"avatar_url", nullptr}});
  return id;
}

// Adds a plain member and returns the new user id, which the member routes use in their path. Only
// the email is known; the name fields are null, so clients meet members without a name.
std::string FakeSharedService::add_member(const std::string& org_id, std::string email) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  members_[org_id].push_back(Json{{"user_id", id},
                                  {"role", "MEMBER"},
                                  {"joined_at", kFakeServiceTime},
                                  {"first_name", nullptr},
                                  {"last_name", nullptr},
                                  {"username", nullptr},
                                  {"email", std::move(email)},
                                  {"avatar_url", nullptr}});
  return id;
}

std::string FakeSharedService::add_project(const std::string& org_id, std::string name) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  projects_.push_back(Json{{"id", id},
                           {"organization_id", org_id},
                           {"name", std::move(name)},
                           {"color", "217 70% 50%"},
                           {"created_at", kFakeServiceTime},
                           {"updated_at", kFakeServiceTime}});
  return id;
}

// The sort order is the number of statuses stored before this one, over all projects: the first
// gets 0, the next 1, even if it belongs to another project.
std::string FakeSharedService::add_status(const std::string& project_id, std::string name) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  statuses_.push_back(Json{{"id", id},
                           {"project_id", project_id},
                           {"name", std::move(name)},
                           {"color", "0 0% 50%"},
                           {"sort_order", static_cast<int>(statuses_.size())},
                           {"hidden", false},
                           {"created_at", kFakeServiceTime}});
  return id;
}

// Numbers the issue by how many are stored, over all projects, so the third becomes 3 and "ZQ-3".
// The POST route numbers in the same way; change both together. Neither the project nor the status
// is looked up.
std::string FakeSharedService::add_issue(const std::string& project_id, const std::string& status_id,
                                         std::string title) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  const auto number = static_cast<int>(issues_.size()) + 1;
  issues_.push_back(Json{{"id", id},
                         {"project_id", project_id},
                         {"issue_number", number},
                         {"simple_id", "ZQ-" + std::to_string(number)},
                         {"status_id", status_id},
                         {"title", std::move(title)},
                         {"description", nullptr},
                         {"priority", nullptr},
                         {"start_date", nullptr},
                         {"target_date", nullptr},
                         {"completed_at", nullptr},
                         {"sort_order", 1.0},
                         {"parent_issue_id", nullptr},
                         {"parent_issue_sort_order", nullptr},
                         {"extension_metadata", nullptr},
                         {"creator_user_id", user_id_},
                         {"created_at", kFakeServiceTime},
                         {"updated_at", kFakeServiceTime}});
  return id;
}

// The returned id is what the revoke route takes, while the lookup and accept routes find the
// invitation by its token.
std::string FakeSharedService::add_invitation(const std::string& org_id, std::string token, std::string email) {
  std::lock_guard lock(mutex_);
  const auto id = next_id();
  invitations_.push_back(Json{{"id", id},
                              {"organization_id", org_id},
                              {"invited_by_user_id", user_id_},
                              {"email", std::move(email)},
                              {"role", "MEMBER"},
                              {"status", "PENDING"},
                              {"token", std::move(token)},
                              {"created_at", kFakeServiceTime},
                              {"expires_at", "2026-02-01T00:00:00Z"}});
  return id;
}

// Workspaces are found by the client's own local id, not by the service's id, so nothing is
// returned here.
void FakeSharedService::add_workspace(const std::string& project_id, const std::string& local_workspace_id) {
  std::lock_guard lock(mutex_);
  workspaces_.push_back(Json{{"id", next_id()},
                             {"project_id", project_id},
                             {"owner_user_id", user_id_},
                             {"issue_id", nullptr},
                             {"local_workspace_id", local_workspace_id},
                             {"name", nullptr},
                             {"archived", false},
                             {"files_changed", nullptr},
                             {"lines_added", nullptr},
                             {"lines_removed", nullptr},
                             {"created_at", kFakeServiceTime},
                             {"updated_at", kFakeServiceTime}});
}

// Returns a copy of the row as it is now; later requests do not change it, so ask again after a
// client has written.
std::optional<FakeSharedService::Json> FakeSharedService::workspace(const std::string& local_workspace_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : workspaces_)
    if (w["local_workspace_id"] == local_workspace_id) return w;
  return std::nullopt;
}

std::vector<FakeSharedService::Json> FakeSharedService::pull_requests() const {
  std::lock_guard lock(mutex_);
  return pull_requests_;
}

// The bodies posted for one kind, in the order they came. Uses find because indexing the map would
// insert a kind nobody has posted, which a const method cannot do.
std::vector<FakeSharedService::Json> FakeSharedService::migration_batches(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  auto it = batches_.find(kind);
  return it == batches_.end() ? std::vector<Json>{} : it->second;
}

// Accepts a token that was issued here and not logged out; the expiry in its claims is not read.
// The 7 is the length of "Bearer ", matched with that exact case and one space.
bool FakeSharedService::authorized(const FakeRequest& request) const {
  const auto header = request.header("Authorization");
  return header.starts_with("Bearer ") && access_tokens_.contains(header.substr(7));
}

FakeResponse FakeSharedService::handle(const FakeRequest& request) {
  // Without a '?' this is npos, and the substr below then takes the whole target as the path.
  const auto q = request.target.find('?');
  const std::string raw_path = request.target.substr(0, q);
  std::map<std::string, std::string> query;
  if (q != std::string::npos) {
    std::string_view rest = std::string_view(request.target).substr(q + 1);
    // Pairs are split before they are decoded, so an encoded '&' or '=' stays part of its value.
    // "a=1&b" gives a as "1" and b as an empty string; when a key repeats, the last value stands.
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const auto pair = rest.substr(0, amp);
      const auto eq = pair.find('=');
      query[fake_service_decode(pair.substr(0, eq))] =
          eq == std::string_view::npos ? "" : fake_service_decode(pair.substr(eq + 1));
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
  }
  std::vector<std::string> path;
  // Each round starts at a '/', drops it and takes the text up to the next one: "/v1/projects/ab"
  // gives v1, projects, ab. Decoding after the split keeps an encoded slash inside its segment. A
  // trailing slash adds an empty segment, so such a path no longer fits the shorter shape.
  for (std::string_view rest = raw_path; !rest.empty();) {
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    path.push_back(fake_service_decode(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // Held until the answer is built, so requests change the state one at a time and route calls
  // only helpers that do not lock.
  std::lock_guard lock(mutex_);
  // The queue is kept in the map after its last answer is taken, so an empty one has to fall
  // through to route.
  if (auto it = scripts_.find(request.method + " " + raw_path); it != scripts_.end() && !it->second.empty()) {
    auto answer = std::move(it->second.front());
    it->second.pop_front();
    return answer;
  }
  return route(request.method, path, query, request);
}

// Tries the routes from top to bottom. The order matters: those above the authorized check work
// without a token, those below need one. A path that fits no branch, or a method its branch does
// not handle, ends in the 404 at the bottom.
FakeResponse FakeSharedService::route(const std::string& method, const std::vector<std::string>& p,
                                      const std::map<std::string, std::string>& query, const FakeRequest& request) {
  // True when the path has exactly as many segments as the shape and each one is equal, with "*"
  // standing for any single segment. So v1, issues, * fits /v1/issues/5 but not /v1/issues.
  const auto is = [&](std::initializer_list<const char*> shape) {
    if (shape.size() != p.size()) return false;
    std::size_t i = 0;
    for (const char* s : shape) {
      if (std::string_view(s) != "*" && p[i] != s) return false;
      ++i;
    }
    return true;
  };
  // Parsed for each request, GET included, so it is often nullopt; a route must test it before
  // use.
  auto body = fake_service_body(request);

  // The browser's stop: no client of the service sends this.
  if (method == "GET" && is({"authorize"})) {
    auto it = handoffs_.find(query.contains("handoff_id") ? query.at("handoff_id") : "");
    if (it == handoffs_.end()) return fake_service_error(404, "not_found");
    const auto& h = it->second;
    // Adds to a query that return_to already has: "/cb" continues with "?handoff_id=", "/cb?x=1"
    // with "&handoff_id=". The code sent along is the one redeem will ask for, and the handoff
    // stays unredeemed here.
    const char* join = h.return_to.find('?') == std::string::npos ? "?" : "&";
    return FakeResponse{302, "", "text/plain", {}, {{"Location", h.return_to + join + "handoff_id=" + it->first + "&app_code=" + h.code}}};
  }
  if (p.empty() || p[0] != "v1") return fake_service_error(404, "not_found");

  // Without a token.
  if (method == "POST" && is({"v1", "tokens", "refresh"})) {
    // contains is false for JSON that is not an object, which keeps value from being reached and
    // throwing on it.
    if (!body || !body->contains("refresh_token") || !refresh_tokens_.contains(body->value("refresh_token", "")))
      return fake_service_error(401, "invalid_token");
    ++refreshes_;
    // The constructor hands out number 1, so the first refresh gives "fake-refresh-2". Earlier
    // refresh tokens stay in the set and go on being accepted.
    latest_refresh_ = "fake-refresh-" + std::to_string(refreshes_ + 1);
    refresh_tokens_.insert(latest_refresh_);
    return fake_service_json(200, Json{{"access_token", issue_token_locked(lifetime_)}, {"refresh_token", latest_refresh_}});
  }
  if (method == "POST" && is({"v1", "oauth", "web", "init"})) {
    if (!body || !body->contains("return_to") || !body->contains("app_challenge"))
      return fake_service_error(400, "invalid_return_url");
    const auto id = next_id();
    // Keeps the challenge for redeem to compare with, and derives the code from the id, so each
    // handoff has its own.
    handoffs_[id] = Handoff{body->value("return_to", ""), body->value("app_challenge", ""), "code-" + id, false};
    return fake_service_json(200, Json{{"handoff_id", id}, {"authorize_url", base_url() + "/authorize?handoff_id=" + id}});
  }
  if (method == "POST" && is({"v1", "oauth", "web", "redeem"})) {
    if (!body) return fake_service_error(400, "invalid_request");
    auto it = handoffs_.find(body->value("handoff_id", ""));
    // A handoff works once: a second redeem gets the same 404 as an unknown id.
    if (it == handoffs_.end() || it->second.redeemed) return fake_service_error(404, "not_found");
    if (body->value("app_code", "") != it->second.code) return fake_service_error(400, "access_denied");
    // The challenge given at init must be the SHA-256 of the verifier in hex, in the same letter
    // case as sha256_hex writes it.
    if (utils::sha256_hex(body->value("app_verifier", "")) != it->second.challenge)
      return fake_service_error(400, "invalid_challenge");
    // Set only after every check has passed, so a wrong code or verifier leaves the handoff open
    // for another try. The answer carries the current refresh token without replacing it, and
    // refresh_count stays as it was.
    it->second.redeemed = true;
    return fake_service_json(200, Json{{"access_token", issue_token_locked(lifetime_)}, {"refresh_token", latest_refresh_}});
  }
  if (method == "GET" && is({"v1", "invitations", "*"})) {
    for (const auto& inv : invitations_) {
      if (inv["token"] != p[2]) continue;
      std::string slug;
      // The organization may have been deleted since the invitation was made; the slug is then
      // left empty.
      if (auto* org = fake_service_find(organizations_, "id", inv["organization_id"])) slug = (*org)["slug"];
      return fake_service_json(200, fake_service_extra(Json{{"id", inv["id"]},
                                                            {"organization_slug", slug},
                                                            {"role", inv["role"]},
                                                            {"expires_at", inv["expires_at"]}}));
    }
    return fake_service_error(404, "not_found");
  }

  // From here on a request needs an issued access token, whatever its path.
  if (!authorized(request)) return fake_service_error(401, "unauthorized");

  if (method == "GET" && is({"v1", "profile"})) return fake_service_json(200, fake_service_extra(profile()));
  if (method == "DELETE" && is({"v1", "oauth", "logout"})) {
    // The authorized check has already seen the "Bearer " prefix, so dropping 7 characters leaves
    // the token. Later requests with it get 401; refresh tokens are untouched.
    access_tokens_.erase(request.header("Authorization").substr(7));
    return fake_service_empty();
  }

  // Organizations, members, invitations.
  if (is({"v1", "organizations"})) {
    if (method == "GET") {
      Json list = Json::array();
      for (const auto& org : organizations_) {
        auto row = fake_service_extra(org);
        // The role belongs to the caller and not to the organization, so it is put on the answer's
        // copy only.
        row["user_role"] = "ADMIN";
        list.push_back(row);
      }
      return fake_service_json(200, Json{{"organizations", list}});
    }
    if (method == "POST") {
      if (!body || !body->contains("name") || !body->contains("slug")) return fake_service_error(400, "invalid_request");
      const auto id = next_id();
      Json org{{"id", id}, {"name", (*body)["name"]}, {"slug", (*body)["slug"]}, {"is_personal", false},
               {"issue_prefix", "ZQ"}, {"created_at", kFakeServiceTime}, {"updated_at", kFakeServiceTime}};
      // Stored before user_role is added below, so the kept row has the same members as one from
      // add_organization.
      organizations_.push_back(org);
      members_[id].push_back(Json{{"user_id", user_id_}, {"role", "ADMIN"}, {"joined_at", kFakeServiceTime},
                                  {"first_name", nullptr}, {"last_name", nullptr}, {"username", "ann"},
                                  {"email", "ann@example.com"}, {"avatar_url", nullptr}});
      org["user_role"] = "ADMIN";
      return fake_service_json(201, Json{{"organization", fake_service_extra(org)}});
    }
  }
  if (p.size() >= 3 && p[1] == "organizations") {
    // Checked once for every route under an organization: an unknown id is a 404 before the method
    // or body is looked at.
    Json* org = fake_service_find(organizations_, "id", p[2]);
    if (!org) return fake_service_error(404, "not_found");
    const std::string org_id = p[2];
    if (p.size() == 3) {
      if (method == "GET") return fake_service_json(200, Json{{"organization", fake_service_extra(*org)}, {"user_role", "ADMIN"}});
      if (method == "PATCH" && body && body->contains("name")) {
        (*org)["name"] = (*body)["name"];
        return fake_service_json(200, fake_service_extra(*org));
      }
      if (method == "DELETE") {
        // Erasing leaves org dangling, so the match goes by id and the route answers at once.
        std::erase_if(organizations_, [&](const Json& o) { return o["id"] == org_id; });
        return fake_service_empty();
      }
    }
    // Creates an empty list if the organization has none yet, so the routes below need not test
    // for it.
    auto& members = members_[org_id];
    if (method == "GET" && is({"v1", "organizations", "*", "members"})) {
      Json list = Json::array();
      for (const auto& m : members) list.push_back(fake_service_extra(m));
      return fake_service_json(200, Json{{"members", list}});
    }
    if (method == "DELETE" && is({"v1", "organizations", "*", "members", "*"})) {
      if (!fake_service_find(members, "user_id", p[4])) return fake_service_error(404, "not_found");
      std::erase_if(members, [&](const Json& m) { return m["user_id"] == p[4]; });
      return fake_service_empty();
    }
    if (method == "PATCH" && is({"v1", "organizations", "*", "members", "*", "role"})) {
      Json* m = fake_service_find(members, "user_id", p[4]);
      if (!m) return fake_service_error(404, "not_found");
      if (!body || !body->contains("role")) return fake_service_error(400, "invalid_request");
      (*m)["role"] = (*body)["role"];
      return fake_service_json(200, fake_service_extra(Json{{"user_id", p[4]}, {"role", (*body)["role"]}}));
    }
    if (is({"v1", "organizations", "*", "invitations"})) {
      if (method == "GET") {
        Json list = Json::array();
        // All organizations share one list of invitations, so it is filtered here.
        for (const auto& inv : invitations_)
          if (inv["organization_id"] == org_id) list.push_back(fake_service_extra(inv));
        return fake_service_json(200, Json{{"invitations", list}});
      }
      if (method == "POST" && body && body->contains("email") && body->contains("role")) {
        const auto id = next_id();
        // The token is made from the id, so a test that knows the id knows the accept path too:
        // "invite-" followed by it.
        Json inv{{"id", id}, {"organization_id", org_id}, {"invited_by_user_id", user_id_},
                 {"email", (*body)["email"]}, {"role", (*body)["role"]}, {"status", "PENDING"},
                 {"token", "invite-" + id}, {"created_at", kFakeServiceTime}, {"expires_at", "2026-02-01T00:00:00Z"}};
        invitations_.push_back(inv);
        return fake_service_json(201, Json{{"invitation", fake_service_extra(inv)}});
      }
    }
    if (method == "POST" && is({"v1", "organizations", "*", "invitations", "revoke"})) {
      if (!body || !body->contains("invitation_id")) return fake_service_error(400, "invalid_request");
      // Revoking marks the row and keeps it, so the invitation still shows in the list, now with
      // the status DECLINED.
      Json* inv = fake_service_find(invitations_, "id", body->value("invitation_id", ""));
      if (!inv) return fake_service_error(404, "not_found");
      (*inv)["status"] = "DECLINED";
      return fake_service_empty();
    }
  }
  if (method == "POST" && is({"v1", "invitations", "*", "accept"})) {
    // Looked up by token and not by id. The path has a fourth segment, so it does not fit the
    // lookup route above, which needs no access token.
    for (auto& inv : invitations_) {
      if (inv["token"] != p[2]) continue;
      inv["status"] = "ACCEPTED";
      std::string slug;
      if (auto* org = fake_service_find(organizations_, "id", inv["organization_id"])) slug = (*org)["slug"];
      return fake_service_json(200, fake_service_extra(Json{{"organization_id", inv["organization_id"]},
                                                            {"organization_slug", slug},
                                                            {"role", inv["role"]}}));
    }
    return fake_service_error(404, "not_found");
  }

  // Projects, statuses, issues.
  if (method == "GET" && is({"v1", "projects"})) {
    Json list = Json::array();
    // Without organization_id in the query nothing matches, and the answer is an empty list, not
    // an error. Statuses and issues treat a missing project_id alike.
    for (const auto& pr : projects_)
      if (query.contains("organization_id") && pr["organization_id"] == query.at("organization_id"))
        list.push_back(fake_service_extra(pr));
    return fake_service_json(200, Json{{"projects", list}});
  }
  if (method == "GET" && is({"v1", "projects", "*"})) {
    if (auto* pr = fake_service_find(projects_, "id", p[2])) return fake_service_json(200, fake_service_extra(*pr));
    return fake_service_error(404, "not_found");
  }
  if (method == "GET" && is({"v1", "project_statuses"})) {
    Json list = Json::array();
    for (const auto& s : statuses_)
      if (query.contains("project_id") && s["project_id"] == query.at("project_id")) list.push_back(fake_service_extra(s));
    return fake_service_json(200, Json{{"project_statuses", list}});
  }
  if (is({"v1", "issues"})) {
    if (method == "GET") {
      Json list = Json::array();
      for (const auto& i : issues_)
        if (query.contains("project_id") && i["project_id"] == query.at("project_id")) list.push_back(fake_service_extra(i));
      return fake_service_json(200, Json{{"issues", list}});
    }
    if (method == "POST") {
      if (!body || !body->is_object()) return fake_service_error(400, "invalid_request");
      const auto number = static_cast<int>(issues_.size()) + 1;
      // A client may choose the id itself; one that is absent or null is replaced by the next id.
      Json issue{{"id", body->contains("id") && !(*body)["id"].is_null() ? (*body)["id"] : Json(next_id())},
                 {"project_id", body->value("project_id", "")},
                 {"issue_number", number},
                 {"simple_id", "ZQ-" + std::to_string(number)}};
      // Copies the known members and sets absent ones to null, so the row has the same members as
      // one from add_issue. Anything else in the body is dropped.
      for (const char* key : {"status_id", "title", "description", "priority", "start_date", "target_date",
                              "completed_at", "sort_order", "parent_issue_id", "parent_issue_sort_order",
                              "extension_metadata"})
        issue[key] = body->contains(key) ? (*body)[key] : Json();
      issue["creator_user_id"] = user_id_;
      issue["created_at"] = kFakeServiceTime;
      issue["updated_at"] = kFakeServiceTime;
      issues_.push_back(issue);
      // txid goes up by one with every issue created, changed or deleted, so each write answers
      // with a higher number than the last.
      return fake_service_json(200, Json{{"data", fake_service_extra(issue)}, {"txid", ++txid_}});
    }
  }
  if (is({"v1", "issues", "*"})) {
    Json* issue = fake_service_find(issues_, "id", p[2]);
    if (!issue) return fake_service_error(404, "not_found");
    if (method == "GET") return fake_service_json(200, fake_service_extra(*issue));
    if (method == "PATCH") {
      if (!body || !body->is_object()) return fake_service_error(400, "invalid_request");
      // Only members named in the body change. A null is stored as null, which clears a field,
      // while a member left out keeps its value.
      for (const auto& [key, value] : body->items()) (*issue)[key] = value;
      return fake_service_json(200, Json{{"data", fake_service_extra(*issue)}, {"txid", ++txid_}});
    }
    if (method == "DELETE") {
      const std::string id = p[2];
      // The issue pointer is not used after this, since erasing moves or destroys the row it
      // points to.
      std::erase_if(issues_, [&](const Json& i) { return i["id"] == id; });
      return fake_service_json(200, Json{{"txid", ++txid_}});
    }
  }

  // Workspaces and pull requests.
  if (method == "GET" && is({"v1", "workspaces", "by-local-id", "*"})) {
    if (auto* w = fake_service_find(workspaces_, "local_workspace_id", p[3])) return fake_service_json(200, fake_service_extra(*w));
    return fake_service_error(404, "not_found");
  }
  if (method == "HEAD" && is({"v1", "workspaces", "exists", "*"}))
    return fake_service_find(workspaces_, "local_workspace_id", p[3]) ? fake_service_empty(200)
                                                                      : fake_service_error(404, "not_found");
  if (is({"v1", "workspaces"})) {
    // Create, change and delete share this path and name the workspace in the body, so the local
    // id is required before the method is looked at.
    if (!body || !body->contains("local_workspace_id")) return fake_service_error(400, "invalid_request");
    const std::string local = body->value("local_workspace_id", "");
    Json* w = fake_service_find(workspaces_, "local_workspace_id", local);
    if (method == "POST") {
      // The local id is unique among the rows: a second create is refused with 409 and leaves the
      // first as it was.
      if (w) return fake_service_error(409, "conflict");
      Json row{{"id", next_id()}, {"project_id", body->value("project_id", "")}, {"owner_user_id", user_id_},
               {"issue_id", body->contains("issue_id") ? (*body)["issue_id"] : Json()}, {"local_workspace_id", local}};
      for (const char* key : {"name", "archived", "files_changed", "lines_added", "lines_removed"})
        row[key] = body->contains(key) ? (*body)[key] : Json();
      // An absent or null flag is stored as false, as add_workspace does, so clients read a
      // boolean; the other optional members may stay null.
      if (row["archived"].is_null()) row["archived"] = false;
      row["created_at"] = kFakeServiceTime;
      row["updated_at"] = kFakeServiceTime;
      workspaces_.push_back(row);
      return FakeResponse{201, "created", "text/plain"};
    }
    if (!w) return fake_service_error(404, "not_found");
    if (method == "PATCH") {
      // The local id is what found the row, so it is skipped; the rest of the body overwrites or
      // adds members.
      for (const auto& [key, value] : body->items())
        if (key != "local_workspace_id") (*w)[key] = value;
      return FakeResponse{200, "ok", "text/plain"};
    }
    if (method == "DELETE") {
      std::erase_if(workspaces_, [&](const Json& row) { return row["local_workspace_id"] == local; });
      return fake_service_empty();
    }
  }
  if (method == "PUT" && is({"v1", "pull_requests"})) {
    if (!body || !body->is_object()) return fake_service_error(400, "invalid_request");
    // Storing is by url: a row with the same one is removed first, so sending a pull request twice
    // leaves one row, the newer, at the end of the list.
    std::erase_if(pull_requests_, [&](const Json& pr) { return pr.value("url", "") == body->value("url", ""); });
    pull_requests_.push_back(*body);
    return FakeResponse{200, "stored", "text/plain"};
  }

  // Migration batches: each item gets the next id, in order.
  if (method == "POST" && is({"v1", "migration", "*"})) {
    if (!body || !body->contains("items") || !(*body)["items"].is_array())
      return fake_service_error(400, "invalid_request");
    // The whole body is kept under the kind from the path, where migration_batches finds it. It is
    // stored even when items is empty, and the answer then has no ids.
    batches_[p[2]].push_back(*body);
    Json ids = Json::array();
    // The caller pairs ids with items by position: three items after id 4 get those ending in 5, 6
    // and 7.
    for (std::size_t i = 0; i < (*body)["items"].size(); ++i) ids.push_back(next_id());
    return fake_service_json(200, Json{{"ids", ids}});
  }
  return fake_service_error(404, "not_found");
}

}  // namespace zq::test
