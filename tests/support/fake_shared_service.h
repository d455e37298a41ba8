// A loopback fake of the shared service on FakeHttpServer, for the tests of
// its client and of the routes and background work that use it: an in-memory
// service of organizations, members, invitations, projects, statuses, issues,
// workspaces, pull requests and migration batches (new ids handed out in
// order), unsigned JWT access tokens with the `sub` and `exp` a test chooses,
// the browser sign-in hand-off (init, an authorize address that redirects to
// `return_to`, redeem checked against the challenge), scripted answers per
// path, and every request recorded. Thread-safe: the server answers on one
// thread per connection and every member takes the service's lock.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_http_server.h"

namespace zq::test {

// A token of JWT form with a placeholder signature: {"sub": subject, "exp": exp} (no `exp` when
// none), with a "jti" claim when a nonce is given.
std::string fake_access_token(std::string_view subject, std::optional<std::chrono::sys_seconds> exp,
                              std::string_view nonce = {});

class FakeSharedService {
 public:
  using Json = nlohmann::ordered_json;

  FakeSharedService();

  std::string base_url() const { return server_.base_url(); }
  std::uint16_t port() const { return server_.port(); }
  std::vector<FakeRequest> requests() const { return server_.requests(); }
  // Requests whose path (the target without its query) is `path`.
  std::vector<FakeRequest> requests_to(std::string_view method, std::string_view path) const;

  // The next requests to `method` `path` (the target without its query, as
  // sent) get these answers in order, before the service's own handling.
  void script(std::string method, std::string path, std::vector<FakeResponse> answers);

  // The signed-in user of every token the fake issues.
  std::string user_id() const { return user_id_; }
  Json profile() const;
  // A refresh token the service accepts; the first one is "fake-refresh-1".
  std::string refresh_token() const;
  // How long the access tokens the service issues live; none: tokens without `exp`.
  void set_token_lifetime(std::optional<std::chrono::seconds> lifetime);
  // A valid access token, as a refresh would give it.
  std::string issue_access_token(std::chrono::seconds lifetime);
  int refresh_count() const;

  // Seeds; each answers the new record's id.
  std::string add_organization(std::string name, std::string slug);
  std::string add_project(const std::string& org_id, std::string name);
  std::string add_status(const std::string& project_id, std::string name);
  std::string add_issue(const std::string& project_id, const std::string& status_id, std::string title);
  std::string add_invitation(const std::string& org_id, std::string token, std::string email);
  std::string add_member(const std::string& org_id, std::string email);
  void add_workspace(const std::string& project_id, const std::string& local_workspace_id);

  // The stored state, as the service would answer it.
  std::optional<Json> workspace(const std::string& local_workspace_id) const;
  std::vector<Json> pull_requests() const;
  // The bodies of the migration batches of one kind ("projects", "issues", …), in order.
  std::vector<Json> migration_batches(const std::string& kind) const;

 private:
  FakeResponse handle(const FakeRequest& request);
  FakeResponse route(const std::string& method, const std::vector<std::string>& path,
                     const std::map<std::string, std::string>& query, const FakeRequest& request);
  bool authorized(const FakeRequest& request) const;
  std::string next_id();
  std::string issue_token_locked(std::optional<std::chrono::seconds> lifetime);

  mutable std::mutex mutex_;  // guards everything below
  std::string user_id_;
  std::uint64_t ids_ = 0;
  std::uint64_t tokens_ = 0;
  std::optional<std::chrono::seconds> lifetime_ = std::chrono::hours(1);
  std::set<std::string> access_tokens_;
  std::set<std::string> refresh_tokens_;
  std::string latest_refresh_;
  int refreshes_ = 0;
  std::map<std::string, std::deque<FakeResponse>> scripts_;
  struct Handoff {
    std::string return_to;
    std::string challenge;
    std::string code;
    bool redeemed = false;
  };
  std::map<std::string, Handoff> handoffs_;
  std::vector<Json> organizations_;
  std::map<std::string, std::vector<Json>> members_;  // by organization id
  std::vector<Json> invitations_;
  std::vector<Json> projects_;
  std::vector<Json> statuses_;
  std::vector<Json> issues_;
  std::vector<Json> workspaces_;
  std::vector<Json> pull_requests_;
  std::map<std::string, std::vector<Json>> batches_;
  std::int64_t txid_ = 0;

  FakeHttpServer server_;  // last: stops answering before the state goes
};

}  // namespace zq::test
