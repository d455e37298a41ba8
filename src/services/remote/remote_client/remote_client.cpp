/*
 * Implements the shared service's client on top of CurlMulti. Operations give a method, a path, a
 * token flag and a JSON body to `fetch` when they expect a record, or to `act` when they expect
 * none. Both go through `send`, which resolves the path and repeats `attempt` after transient
 * failures; `attempt` gets a token from `require_token`, makes one HTTP exchange and sorts the
 * outcome into error kinds. `require_token` in turn uses `fetch` without a token to refresh the
 * credentials, under a lock that concurrent calls share.
 */
#include "services/remote/remote_client/remote_client.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <iconv.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <random>

#include "services/remote/remote_client/curl_multi.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::services::remote_client {

namespace rr = remote_records;

namespace {

using Kind = RemoteClientError::Kind;
using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Handed to `expires_soon`, so a token this close to its end is refreshed ahead of use instead of
// running out on its way to the service.
constexpr std::chrono::seconds kRemoteClientTokenMargin{20};

RemoteClientError remote_client_failure(Kind kind, std::string detail = {}) { return {kind, std::move(detail)}; }

// Takes lower-case schemes only and wants something left once user information is cut off. With
// "me@host:8080/v1" after the scheme, the authority is "me@host:8080" and "host:8080" remains;
// with just "/v1" nothing remains and the URL is refused. Whether host and port are well formed is
// left to libcurl's parser.
bool is_absolute_http_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    const auto rest = url.substr(scheme.size());
    const auto host_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, host_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return !authority.empty() && authority.find_first_of(" \t\r\n") == std::string_view::npos;
  }
  return false;
}

// `base` parsed as an absolute URL, with `reference` (if any) resolved
// against it, in curl's normal form; Url with curl's description otherwise.
std::expected<std::string, RemoteClientError> remote_client_url(const std::string& base, const char* reference) {
  CurlUrl url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(remote_client_failure(Kind::Url, "out of memory"));
  if (auto rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
    return std::unexpected(remote_client_failure(Kind::Url, curl_url_strerror(rc)));
  if (reference) {
    // On a handle that already holds a URL, curl_url_set resolves a relative reference against it.
    // A leading slash replaces the whole base path: "/v1/issues" against a base with the path
    // "/api/" gives "/v1/issues", not "/api/v1/issues".
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, reference, 0); rc != CURLUE_OK)
      return std::unexpected(remote_client_failure(Kind::Url, curl_url_strerror(rc)));
  }
  char* text = nullptr;
  if (auto rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK)
    return std::unexpected(remote_client_failure(Kind::Url, curl_url_strerror(rc)));
  std::string out(text);
  // libcurl allocated `text`, so it goes back through curl_free once copied.
  curl_free(text);
  return out;
}

// The body as text in the charset the answer declares (UTF-8 when none, or
// one iconv does not know); what cannot be decoded becomes replacement characters.
std::string remote_client_body_text(const std::string& bytes, std::string_view content_type) {
  std::string charset;
  // The lowered copy serves only the search; the name is cut from the original at the same offset.
  // In `text/html; Charset="ISO-8859-1"; a=b` the slice starts after the 8 characters of
  // "charset=", loses its leading quote and ends before the next one, which leaves ISO-8859-1.
  const auto lower = utils::ascii_lower(content_type);
  if (auto at = lower.find("charset="); at != std::string::npos) {
    charset = std::string(utils::trim_ascii(std::string_view(content_type).substr(at + 8), " \t\"';"));
    if (auto end = charset.find_first_of(" \t\"';"); end != std::string::npos) charset.resize(end);
  }
  if (charset.empty() || utils::ascii_iequals(charset, "utf-8") || utils::ascii_iequals(charset, "utf8"))
    return utils::utf8_lossy(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return utils::utf8_lossy(bytes);
  // Four output bytes for each input byte, the length of the longest UTF-8 sequence, plus 16
  // spare: 10 bytes of input get 56. Should iconv still run out of room it reports failure, and
  // the fallback below applies.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  // All or nothing: a single sequence iconv rejects discards what was converted so far, and the
  // whole body is read as UTF-8 instead.
  if (!ok) return utils::utf8_lossy(bytes);
  // iconv counts `out_left` down as it writes, so the difference is the length of the text.
  out.resize(out.size() - out_left);
  return out;
}

// A successful answer: its status and body, which the nothing-operations never look at.
struct RemoteAnswer {
  long status = 0;
  std::string body;
};

template <class T>
std::expected<T, RemoteClientError> remote_client_decode(const RemoteAnswer& answer) {
  auto record = utils::json::from_json<T>(answer.body);
  if (!record) return std::unexpected(remote_client_failure(Kind::Json, record.error().to_string()));
  return std::move(*record);
}

// Its members are const, so concurrent calls share one client without a lock of its own; what
// changes lives behind `auth_` and `http_`. It has to be owned by a shared_ptr, because the calls
// use shared_from_this, which throws otherwise.
class HttpRemoteClient final : public RemoteClient, public std::enable_shared_from_this<HttpRemoteClient> {
 public:
  HttpRemoteClient(std::string base, auth::AuthContext auth, RemoteClientOptions options,
                   std::shared_ptr<CurlMulti> http)
      : base_(std::move(base)), auth_(std::move(auth)), options_(options), http_(std::move(http)) {}

  // Returns the stored access token without lock or request when it is good for longer than the
  // margin. Otherwise callers queue for the refresh lock, and one refreshes while the others wait.
  // Missing credentials end in Auth without contacting the service.
  Result<std::string> require_token() override {
    auto self = shared_from_this();
    auto credentials = auth_.get_credentials();
    if (!credentials) co_return std::unexpected(remote_client_failure(Kind::Auth));
    if (credentials->access_token && !credentials->expires_soon(kRemoteClientTokenMargin))
      co_return *credentials->access_token;

    auto locking = auth_.refresh_lock().lock();
    // Held until the coroutine ends, saving included. Released any earlier, it would let a waiter
    // read the old credentials and refresh a second time.
    auto guard = co_await std::move(locking);
    // Read again under the lock: a caller that had to wait finds the token the previous holder
    // saved and returns it below.
    credentials = auth_.get_credentials();
    if (!credentials) co_return std::unexpected(remote_client_failure(Kind::Auth));
    if (credentials->access_token && !credentials->expires_soon(kRemoteClientTokenMargin))
      co_return *credentials->access_token;

    // Sent without a token, so the refresh never waits for the lock it holds.
    auto refreshing = fetch<rr::TokenRefreshResponse>("POST", "/v1/tokens/refresh", false,
                                                      utils::json::to_json(rr::TokenRefreshRequest{credentials->refresh_token}));
    auto refreshed = co_await std::move(refreshing);
    if (!refreshed) {
      auto error = map_api_error(std::move(refreshed.error()));
      // Only a failure that maps to Auth drops the stored credentials; any other kind leaves them
      // in place, so a later call can try the refresh again.
      if (error.kind == Kind::Auth) {
        auto clearing = utils::run_blocking([this] { auth_.clear_credentials(); });
        co_await std::move(clearing);
      }
      co_return std::unexpected(std::move(error));
    }
    auto next = auth::Credentials::from_tokens(refreshed->access_token, refreshed->refresh_token);
    if (!next) co_return std::unexpected(remote_client_failure(Kind::Token, next.error().message()));
    // The lambda refers to `next` in this frame and to the client through `this`; the await below
    // keeps the frame, and `self` the client, until the save is over.
    auto saving = utils::run_blocking([this, &next] { return auth_.save_credentials(*next); });
    auto saved = co_await std::move(saving);
    // A token that could not be stored is withheld: the caller gets Storage, even though the
    // service has already issued the new pair.
    if (!saved) co_return std::unexpected(remote_client_failure(Kind::Storage, saved.error().message()));
    co_return std::move(refreshed->access_token);
  }

  Result<rr::ListOrganizationsResponse> list_organizations() override {
    return fetch<rr::ListOrganizationsResponse>("GET", "/v1/organizations");
  }
  Result<rr::CreateOrganizationResponse> create_organization(rr::CreateOrganizationRequest request) override {
    return fetch<rr::CreateOrganizationResponse>("POST", "/v1/organizations", true, utils::json::to_json(request));
  }
  Result<rr::GetOrganizationResponse> get_organization(utils::Uuid org_id) override {
    return fetch<rr::GetOrganizationResponse>("GET", organization_path(org_id));
  }
  Result<rr::Organization> update_organization(utils::Uuid org_id, rr::UpdateOrganizationRequest request) override {
    return fetch<rr::Organization>("PATCH", organization_path(org_id), true, utils::json::to_json(request));
  }
  Result<void> delete_organization(utils::Uuid org_id) override { return act("DELETE", organization_path(org_id)); }
  Result<rr::ListMembersResponse> list_members(utils::Uuid org_id) override {
    return fetch<rr::ListMembersResponse>("GET", organization_path(org_id) + "/members");
  }
  Result<void> remove_member(utils::Uuid org_id, utils::Uuid user_id) override {
    return act("DELETE", organization_path(org_id) + "/members/" + user_id.to_string());
  }
  Result<rr::UpdateMemberRoleResponse> update_member_role(utils::Uuid org_id, utils::Uuid user_id,
                                                          rr::UpdateMemberRoleRequest request) override {
    return fetch<rr::UpdateMemberRoleResponse>("PATCH", organization_path(org_id) + "/members/" + user_id.to_string() + "/role",
                                               true, utils::json::to_json(request));
  }
  Result<rr::ListInvitationsResponse> list_invitations(utils::Uuid org_id) override {
    return fetch<rr::ListInvitationsResponse>("GET", organization_path(org_id) + "/invitations");
  }
  Result<rr::CreateInvitationResponse> create_invitation(utils::Uuid org_id,
                                                         rr::CreateInvitationRequest request) override {
    return fetch<rr::CreateInvitationResponse>("POST", organization_path(org_id) + "/invitations", true,
                                               utils::json::to_json(request));
  }
  Result<void> revoke_invitation(utils::Uuid org_id, rr::RevokeInvitationRequest request) override {
    return act("POST", organization_path(org_id) + "/invitations/revoke", true, utils::json::to_json(request));
  }
  // Needs no sign-in, unlike `accept_invitation`, which sends the access token as well. The
  // invitation token is percent-encoded to stay a single path segment; a "/" inside it would
  // otherwise change the path.
  Result<rr::GetInvitationResponse> get_invitation(std::string token) override {
    return fetch<rr::GetInvitationResponse>("GET", "/v1/invitations/" + utils::encode_path_segment(token), false);
  }
  Result<rr::AcceptInvitationResponse> accept_invitation(std::string token) override {
    return fetch<rr::AcceptInvitationResponse>("POST",
                                                "/v1/invitations/" + utils::encode_path_segment(token) + "/accept");
  }

  // UUIDs print as hex digits and hyphens, so here and in the paths they need no encoding.
  Result<rr::ListProjectsResponse> list_projects(utils::Uuid org_id) override {
    return fetch<rr::ListProjectsResponse>("GET", "/v1/projects?organization_id=" + org_id.to_string());
  }
  Result<rr::Project> get_project(utils::Uuid project_id) override {
    return fetch<rr::Project>("GET", "/v1/projects/" + project_id.to_string());
  }
  Result<rr::ListProjectStatusesResponse> list_project_statuses(utils::Uuid project_id) override {
    return fetch<rr::ListProjectStatusesResponse>("GET", "/v1/project_statuses?project_id=" + project_id.to_string());
  }
  Result<rr::ListIssuesResponse> list_issues(utils::Uuid project_id) override {
    return fetch<rr::ListIssuesResponse>("GET", "/v1/issues?project_id=" + project_id.to_string());
  }
  Result<rr::Issue> get_issue(utils::Uuid issue_id) override {
    return fetch<rr::Issue>("GET", "/v1/issues/" + issue_id.to_string());
  }
  Result<rr::MutationResponse<rr::Issue>> create_issue(rr::CreateIssueRequest request) override {
    return fetch<rr::MutationResponse<rr::Issue>>("POST", "/v1/issues", true, utils::json::to_json(request));
  }
  Result<rr::MutationResponse<rr::Issue>> update_issue(utils::Uuid issue_id, rr::UpdateIssueRequest request) override {
    return fetch<rr::MutationResponse<rr::Issue>>("PATCH", "/v1/issues/" + issue_id.to_string(), true,
                                                  utils::json::to_json(request));
  }
  Result<rr::DeleteResponse> delete_issue(utils::Uuid issue_id) override {
    return fetch<rr::DeleteResponse>("DELETE", "/v1/issues/" + issue_id.to_string());
  }

  Result<rr::Workspace> get_workspace_by_local_id(utils::Uuid local_workspace_id) override {
    return fetch<rr::Workspace>("GET", "/v1/workspaces/by-local-id/" + local_workspace_id.to_string());
  }
  // HEAD asks for the status alone. Of the failures only a 404 means "no"; an Auth, transport or
  // 5xx failure is passed on, so a service that cannot be reached is not mistaken for one without
  // the workspace.
  Result<bool> workspace_exists(utils::Uuid local_workspace_id) override {
    auto self = shared_from_this();
    auto asking = send("HEAD", "/v1/workspaces/exists/" + local_workspace_id.to_string(), true, std::nullopt);
    auto answer = co_await std::move(asking);
    if (answer) co_return true;
    if (answer.error().kind == Kind::Http && answer.error().status == 404) co_return false;
    co_return std::unexpected(std::move(answer.error()));
  }
  Result<void> create_workspace(rr::CreateWorkspaceRequest request) override {
    return act("POST", "/v1/workspaces", true, utils::json::to_json(request));
  }
  Result<void> update_workspace(rr::UpdateWorkspaceRequest request) override {
    return act("PATCH", "/v1/workspaces", true, utils::json::to_json(request));
  }
  // This DELETE names its target in the body, not the path. It works because CurlMulti sends a
  // given body with any method except GET and HEAD.
  Result<void> delete_workspace(rr::DeleteWorkspaceRequest request) override {
    return act("DELETE", "/v1/workspaces", true, utils::json::to_json(request));
  }
  Result<void> upsert_pull_request(rr::UpsertPullRequestRequest request) override {
    return act("PUT", "/v1/pull_requests", true, utils::json::to_json(request));
  }

  // A batch travels as one request, so `send` repeats it whole. After a timeout the service may
  // therefore receive the same entries twice, even if it had handled the first copy.
  Result<rr::BulkMigrateResponse> bulk_migrate_projects(rr::BulkMigrateRequest<rr::MigrateProjectRequest> batch) override {
    return fetch<rr::BulkMigrateResponse>("POST", "/v1/migration/projects", true, utils::json::to_json(batch));
  }
  Result<rr::BulkMigrateResponse> bulk_migrate_issues(rr::BulkMigrateRequest<rr::MigrateIssueRequest> batch) override {
    return fetch<rr::BulkMigrateResponse>("POST", "/v1/migration/issues", true, utils::json::to_json(batch));
  }
  Result<rr::BulkMigrateResponse> bulk_migrate_pull_requests(
      rr::BulkMigrateRequest<rr::MigratePullRequestRequest> batch) override {
    return fetch<rr::BulkMigrateResponse>("POST", "/v1/migration/pull_requests", true, utils::json::to_json(batch));
  }
  Result<rr::BulkMigrateResponse> bulk_migrate_workspaces(
      rr::BulkMigrateRequest<rr::MigrateWorkspaceRequest> batch) override {
    return fetch<rr::BulkMigrateResponse>("POST", "/v1/migration/workspaces", true, utils::json::to_json(batch));
  }

  // Both handoff calls go out without a token, so they work before any credentials are stored.
  // Their failures pass through `map_api_error`, whereas operations that return `fetch` directly
  // hand back the error of `send` as it is.
  Result<rr::HandoffInitResponse> handoff_init(rr::HandoffInitRequest request) override {
    return with_codes(fetch<rr::HandoffInitResponse>("POST", "/v1/oauth/web/init", false, utils::json::to_json(request)));
  }
  Result<rr::HandoffRedeemResponse> handoff_redeem(rr::HandoffRedeemRequest request) override {
    return with_codes(
        fetch<rr::HandoffRedeemResponse>("POST", "/v1/oauth/web/redeem", false, utils::json::to_json(request)));
  }
  Result<void> logout() override { return act("DELETE", "/v1/oauth/logout"); }
  Result<rr::ProfileResponse> profile() override { return fetch<rr::ProfileResponse>("GET", "/v1/profile"); }

 private:
  static std::string organization_path(utils::Uuid org_id) { return "/v1/organizations/" + org_id.to_string(); }

  // `call` has not started when it is passed in; it runs at the await here. Success passes through
  // unchanged, only the error is mapped.
  template <class T>
  static Result<T> with_codes(Result<T> call) {
    auto result = co_await std::move(call);
    if (!result) co_return std::unexpected(map_api_error(std::move(result.error())));
    co_return std::move(*result);
  }

  // An operation that answers a record: no retry once the answer has come.
  template <class T>
  Result<T> fetch(std::string method, std::string path, bool token = true, std::optional<std::string> body = {}) {
    // Keeps the client alive while the call is suspended, even if the caller drops its pointer. An
    // asio coroutine's body starts only when awaited, so the client must still exist at that
    // point, and the strings are taken by value because the caller's temporaries may be gone by
    // then.
    auto self = shared_from_this();
    auto sending = send(std::move(method), std::move(path), token, std::move(body));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return remote_client_decode<T>(*answer);
  }

  // An operation that answers nothing: any 2xx will do, its body unread.
  Result<void> act(std::string method, std::string path, bool token = true, std::optional<std::string> body = {}) {
    auto self = shared_from_this();
    auto sending = send(std::move(method), std::move(path), token, std::move(body));
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return std::expected<void, RemoteClientError>{};
  }

  // The path resolved against the base as a reference: the base's scheme,
  // user information, host and port, the path's own path and query.
  std::expected<std::string, RemoteClientError> resolve(const std::string& path) const {
    return remote_client_url(base_, path.c_str());
  }

  // Failures that another try may cure: no complete answer, or a 5xx status. The other kinds, and
  // a 4xx such as 404 or 429, end the call at the first attempt.
  static bool retryable(const RemoteClientError& e) {
    return e.kind == Kind::Transport || e.kind == Kind::Timeout || (e.kind == Kind::Http && e.status >= 500 && e.status <= 599);
  }

  // One call: attempts rebuilt each time, at most two jittered delays between them.
  Result<RemoteAnswer> send(std::string method, std::string path, bool token, std::optional<std::string> body) {
    auto self = shared_from_this();
    auto url = resolve(path);
    if (!url) co_return std::unexpected(std::move(url.error()));
    // Seeded for each call, so parallel calls share no generator and their retries spread out in
    // time.
    std::mt19937_64 random(std::random_device{}());
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    auto base_delay = std::chrono::duration<double, std::milli>(options_.first_delay);
    const auto largest = base_delay * 4;  // 2 s after the default 500 ms
    // `delays_left` runs through 2, 1 and 0, which allows three attempts; the last one's error is
    // returned as it came.
    for (int delays_left = 2;; --delays_left) {
      // `method`, the URL and `body` are passed as copies, because `attempt` moves its parameters
      // into the request and the next round needs them again.
      auto attempting = attempt(method, *url, token, body);
      auto answer = co_await std::move(attempting);
      if (answer) co_return answer;
      if (!retryable(answer.error()) || delays_left == 0) co_return answer;
      // The jitter lies in [0, 1) and the base doubles after each use. From 500 ms the first wait
      // is 500 to just under 1000 ms, the second 1000 to just under 2000 ms.
      const auto delay = base_delay + base_delay * jitter(random);
      base_delay = std::min(base_delay * 2, largest);
      spdlog::warn("Remote call failed, retrying after {:.2f}s: {}", delay.count() / 1000.0, answer.error().message());
      // Waits on the coroutine's own executor, so no thread is held meanwhile. A cancelled wait
      // throws out of `send`, and no further attempt follows.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay));
      auto waiting = timer.async_wait(boost::asio::use_awaitable);
      co_await std::move(waiting);
    }
  }

  // One HTTP exchange without a retry of its own. The token is asked for anew in each attempt, so
  // one that runs out during a retry delay is replaced before the next request.
  Result<RemoteAnswer> attempt(std::string method, std::string url, bool token, std::optional<std::string> body) {
    CurlRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.push_back("X-Client-Version: 0.9.0");
    request.headers.push_back("X-Client-Type: local-backend");
    request.body = std::move(body);
    request.timeout = options_.timeout;
    if (token) {
      auto obtaining = require_token();
      auto access = co_await std::move(obtaining);
      // Without a token the request is not sent. The error keeps its kind, so a transient failure
      // of the refresh can make `send` try again.
      if (!access) co_return std::unexpected(std::move(access.error()));
      request.headers.push_back("Authorization: Bearer " + *access);
    }
    if (request.body) request.headers.push_back("Content-Type: application/json");
    auto performing = http_->perform(std::move(request));
    auto outcome = co_await std::move(performing);
    // No usable HTTP answer arrived. A timeout gets a kind of its own and carries no detail; every
    // other failure, a cancelled transfer included, is Transport with the pool's description.
    if (!outcome) {
      if (outcome.error().timeout) co_return std::unexpected(remote_client_failure(Kind::Timeout));
      co_return std::unexpected(remote_client_failure(Kind::Transport, std::move(outcome.error().detail)));
    }
    const long status = outcome->status;
    if (status >= 200 && status <= 299) co_return RemoteAnswer{status, std::move(outcome->body)};
    // Both statuses become Auth and their body is dropped. `send` does not retry this kind, and
    // the stored credentials are neither refreshed nor cleared at this point.
    if (status == 401 || status == 403) co_return std::unexpected(remote_client_failure(Kind::Auth));
    // Whatever is left becomes Http with its body as text. That includes redirects, which
    // CurlMulti does not follow: a 302 arrives here as status 302. The clamp keeps the number
    // within the 16-bit field.
    co_return std::unexpected(RemoteClientError{Kind::Http,
                                                remote_client_body_text(outcome->body, outcome->content_type),
                                                static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L))});
  }

  const std::string base_;  // as curl normalised it
  const auth::AuthContext auth_;
  const RemoteClientOptions options_;
  const std::shared_ptr<CurlMulti> http_;
};

}  // namespace

// Both URL checks come before CurlMulti::create, which starts a thread, so a bad address leaves
// nothing to stop. The first insists on http(s) and a host, the second lets libcurl parse and
// normalise the rest. The client then holds the pool, and the pool's thread is joined when its
// last owner goes.
std::expected<std::shared_ptr<RemoteClient>, RemoteClientError> create_remote_client(std::string_view base_url,
                                                                                     auth::AuthContext auth,
                                                                                     RemoteClientOptions options) {
  if (!is_absolute_http_url(base_url))
    return std::unexpected(remote_client_failure(Kind::Url, "not an absolute http(s) URL"));
  auto base = remote_client_url(std::string(base_url), nullptr);
  if (!base) return std::unexpected(std::move(base.error()));
  auto http = CurlMulti::create("remote-client/0.9.0");
  if (!http) return std::unexpected(remote_client_failure(Kind::Transport, std::move(http.error())));
  return std::make_shared<HttpRemoteClient>(std::move(*base), std::move(auth), options, std::move(*http));
}

}  // namespace zq::services::remote_client
