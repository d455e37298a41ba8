#include "services/remote/remote_client/remote_client.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <regex>

#include "tests/support/fake_shared_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/percent_encoding.h"

namespace zq::services::remote_client {
namespace {

namespace fs = std::filesystem;
namespace rr = remote_records;
using Kind = RemoteClientError::Kind;
using std::chrono::seconds;

const RemoteClientOptions kFast{std::chrono::milliseconds(5000), std::chrono::milliseconds(10)};

class RemoteClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<RemoteClient> client(RemoteClientOptions options = kFast, std::string base = {}) {
    auto made = create_remote_client(base.empty() ? fake_.base_url() : base, auth_, options);
    EXPECT_TRUE(made.has_value()) << made.error().message();
    return *made;
  }
  // Signed in with an access token living `lifetime` more, or with the refresh token alone.
  void sign_in(std::optional<seconds> lifetime = seconds(3600)) {
    auth::Credentials c{fake_.refresh_token(), std::nullopt, std::nullopt};
    if (lifetime) {
      auto made = auth::Credentials::from_tokens(fake_.issue_access_token(*lifetime), fake_.refresh_token());
      ASSERT_TRUE(made);
      c = *made;
    }
    ASSERT_TRUE(auth_.save_credentials(c));
  }
  template <class T>
  static T run(boost::asio::awaitable<T> call) {
    return utils::block_on(std::move(call));
  }
  std::size_t sent(std::string_view method, std::string_view path) { return fake_.requests_to(method, path).size(); }

  test::TempDir dir_;
  test::FakeSharedService fake_;
  auth::AuthContext auth_{std::make_shared<auth::OAuthCredentials>(dir_ / "credentials.json"),
                          std::make_shared<auth::ProfileCache>()};
};

TEST_F(RemoteClientTest, ABaseAddressKeepsOnlyItsOriginAndRefusesWhatIsNotHttp) {
  sign_in();
  auto c = client(kFast, fake_.base_url() + "/api/?from=base#part");
  ASSERT_TRUE(run(c->profile()));
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].target, "/v1/profile");

  for (std::string bad : {"ftp://user:secret@example.com/", "example.com", "http://", "https://user:secret@/x"}) {
    auto made = create_remote_client(bad, auth_);
    ASSERT_FALSE(made) << bad;
    EXPECT_EQ(made.error().kind, Kind::Url);
    EXPECT_EQ(made.error().message().find("secret"), std::string::npos);
  }
}

TEST_F(RemoteClientTest, EveryRequestCarriesTheClientHeadersAndOnlyTokenCallsAnAuthorization) {
  sign_in();
  const auto org = fake_.add_organization("Acme", "acme");
  fake_.add_invitation(org, "tok", "bob@example.com");
  auto c = client();
  ASSERT_TRUE(run(c->get_invitation("tok")));
  ASSERT_TRUE(run(c->accept_invitation("tok")));
  ASSERT_TRUE(run(c->create_organization({"Beta", "beta"})));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method + " " + r.target);
    EXPECT_EQ(r.header("X-Client-Version"), "0.9.0");
    EXPECT_EQ(r.header("X-Client-Type"), "local-backend");
    EXPECT_EQ(r.header("User-Agent"), "remote-client/0.9.0");
  }
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_TRUE(requests[1].header("Authorization").starts_with("Bearer "));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "") << "accepting sends no body";
  EXPECT_EQ(requests[1].header("Content-Type"), "") << "and no content type";
  EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[2].body, R"({"name":"Beta","slug":"beta"})");
}

TEST_F(RemoteClientTest, AServiceUnavailableOnEveryAttemptIsTriedThreeTimesWithJitteredWaits) {
  sign_in();
  fake_.script("GET", "/v1/profile",
               {{503, "busy 1", "text/plain"}, {503, "busy 2", "text/plain"}, {503, "busy 3", "text/plain"}});
  auto c = client(RemoteClientOptions{});
  test::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  auto result = run(c->profile());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Http);
  EXPECT_EQ(result.error().status, 503);
  EXPECT_EQ(result.error().message(), "http 503: busy 3");
  EXPECT_EQ(sent("GET", "/v1/profile"), 3u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));

  std::vector<double> waits;
  const std::regex warning(R"(Remote call failed, retrying after (\d+\.\d\d)s: http 503: busy \d)");
  for (const auto& line : log.lines()) {
    std::smatch m;
    if (line.level == spdlog::level::warn && std::regex_match(line.message, m, warning)) waits.push_back(std::stod(m[1]));
  }
  ASSERT_EQ(waits.size(), 2u) << log.text();
  EXPECT_GE(waits[0], 0.5);
  EXPECT_LE(waits[0], 1.0);
  EXPECT_GE(waits[1], 1.0);
  EXPECT_LE(waits[1], 2.0);
  EXPECT_EQ(log.text().find(auth_.get_credentials()->access_token.value()), std::string::npos);
}

TEST_F(RemoteClientTest, StatusesAreClassifiedAndOnlyTransientFailuresRetried) {
  struct Case {
    const char* name;
    std::vector<test::FakeResponse> answers;
    std::optional<Kind> kind;  // none: success
    std::uint16_t status;
    std::size_t attempts;
  };
  const std::vector<Case> cases{
      {"500 then 200", {{500, "oops", "text/plain"}}, std::nullopt, 0, 2},
      {"not found", {{404, "no such profile", "text/plain"}}, Kind::Http, 404, 1},
      {"conflict", {{409, R"({"error":"taken"})"}}, Kind::Http, 409, 1},
      {"unauthorized", {{401, "nope", "text/plain"}}, Kind::Auth, 0, 1},
      {"forbidden", {{403, "nope", "text/plain"}}, Kind::Auth, 0, 1},
      {"redirect not followed", {{302, "", "text/plain", {}, {{"Location", "http://127.0.0.1:1/steal"}}}}, Kind::Http, 302, 1},
      {"time-out", {{200, "{}", "application/json", std::chrono::milliseconds(400)},
                    {200, "{}", "application/json", std::chrono::milliseconds(400)},
                    {200, "{}", "application/json", std::chrono::milliseconds(400)}}, Kind::Timeout, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeSharedService fake;
    auth::AuthContext auth{std::make_shared<auth::OAuthCredentials>(dir_ / "other.json"),
                           std::make_shared<auth::ProfileCache>()};
    auto creds = auth::Credentials::from_tokens(fake.issue_access_token(seconds(3600)), fake.refresh_token());
    ASSERT_TRUE(auth.save_credentials(*creds));
    fake.script("GET", "/v1/profile", c.answers);
    auto client = *create_remote_client(fake.base_url(), auth, {std::chrono::milliseconds(200), std::chrono::milliseconds(10)});
    test::LogCapture log;
    auto result = run(client->profile());
    EXPECT_EQ(fake.requests_to("GET", "/v1/profile").size(), c.attempts);
    EXPECT_EQ(log.count("Remote call failed, retrying after"), static_cast<int>(c.attempts) - 1);
    EXPECT_EQ(fake.refresh_count(), 0);
    EXPECT_EQ(auth.get_credentials(), creds) << "credentials untouched";
    if (!c.kind) {
      EXPECT_TRUE(result);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, *c.kind);
    EXPECT_EQ(result.error().status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(result.error().message(), "http 404: no such profile");
    }
  }
}

TEST_F(RemoteClientTest, WithoutCredentialsTokenCallsSendNothingWhileAnInvitationLookUpWorks) {
  const auto org = fake_.add_organization("Acme", "acme");
  fake_.add_invitation(org, "tok", "bob@example.com");
  auto c = client();
  auto profile = run(c->profile());
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().message(), "unauthorized");
  EXPECT_TRUE(fake_.requests().empty());
  auto invitation = run(c->get_invitation("tok"));
  ASSERT_TRUE(invitation) << invitation.error().message();
  EXPECT_EQ(invitation->organization_slug, "acme");
}

TEST_F(RemoteClientTest, ATokenExpiringWithinTwentySecondsIsRefreshedFirst) {
  for (auto [lifetime, refreshes] : {std::pair{19, 1}, {20, 1}, {21, 0}}) {
    SCOPED_TRACE(lifetime);
    sign_in(seconds(lifetime));
    const int before = fake_.refresh_count();
    auto c = client();
    ASSERT_TRUE(run(c->profile()));
    EXPECT_EQ(fake_.refresh_count() - before, refreshes);
    // The refreshed token goes on the call that asked for it.
    const auto sent = fake_.requests_to("GET", "/v1/profile").back().header("Authorization");
    EXPECT_EQ(sent, "Bearer " + auth_.get_credentials()->access_token.value());
  }
}

TEST_F(RemoteClientTest, AfterAStartTheFirstCallRefreshesOnceAndConcurrentCallsShareOneRefresh) {
  sign_in(std::nullopt);
  auto c = client();
  ASSERT_TRUE(run(c->profile()));
  ASSERT_TRUE(run(c->profile()));
  EXPECT_EQ(fake_.refresh_count(), 1);
  const auto stored = auth_.get_credentials();
  EXPECT_EQ(stored->refresh_token, fake_.refresh_token()) << "the answer's refresh token kept";
  EXPECT_EQ(std::filesystem::exists(dir_ / "credentials.json"), true);

  sign_in(seconds(5));
  // A slow refresh, so the second call finds the lock held.
  fake_.script("POST", "/v1/tokens/refresh",
               {{200,
                 utils::json::to_json(rr::TokenRefreshResponse{fake_.issue_access_token(seconds(3600)), "fake-refresh-9"}),
                 "application/json", std::chrono::milliseconds(300)}});
  using namespace boost::asio::experimental::awaitable_operators;
  auto both = [](std::shared_ptr<RemoteClient> client) -> boost::asio::awaitable<void> {
    auto first = client->profile();
    auto second = client->list_organizations();
    auto joined = std::move(first) && std::move(second);
    auto [a, b] = co_await std::move(joined);
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
  };
  run(both(c));
  EXPECT_EQ(sent("POST", "/v1/tokens/refresh"), 2u) << "one at the start, one for both calls";
  EXPECT_EQ(auth_.get_credentials()->refresh_token, "fake-refresh-9");
}

TEST_F(RemoteClientTest, ARefusedRefreshSignsOutAndLaterCallsSendNothing) {
  sign_in(seconds(5));
  fake_.script("POST", "/v1/tokens/refresh", {{401, R"({"error":"invalid_token"})"}});
  auto c = client();
  auto first = run(c->profile());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, Kind::Auth);
  EXPECT_FALSE(fs::exists(dir_ / "credentials.json"));
  EXPECT_FALSE(auth_.get_credentials());
  const auto count = fake_.requests().size();
  auto second = run(c->list_organizations());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::Auth);
  EXPECT_EQ(fake_.requests().size(), count);
  EXPECT_EQ(sent("GET", "/v1/profile"), 0u);
}

TEST_F(RemoteClientTest, ARefreshFailingWithTheServiceUnavailableIsRetriedByTheOuterCallUnlessItNamesACode) {
  sign_in(seconds(5));
  const auto before = auth_.get_credentials();
  std::vector<test::FakeResponse> busy(12, test::FakeResponse{503, "<html>busy</html>", "text/html"});
  fake_.script("POST", "/v1/tokens/refresh", busy);
  auto c = client();
  auto result = run(c->profile());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Http);
  EXPECT_EQ(result.error().status, 503);
  EXPECT_EQ(sent("POST", "/v1/tokens/refresh"), 9u);
  EXPECT_EQ(sent("GET", "/v1/profile"), 0u);
  EXPECT_EQ(auth_.get_credentials(), before);

  test::FakeSharedService fake;
  std::vector<test::FakeResponse> coded(12, test::FakeResponse{503, R"({"error":"internal_error"})"});
  fake.script("POST", "/v1/tokens/refresh", coded);
  auto c2 = *create_remote_client(fake.base_url(), auth_, kFast);
  auto coded_result = run(c2->profile());
  ASSERT_FALSE(coded_result);
  EXPECT_EQ(coded_result.error().kind, Kind::Api);
  EXPECT_EQ(coded_result.error().code, HandoffErrorCode::InternalError);
  EXPECT_EQ(fake.requests_to("POST", "/v1/tokens/refresh").size(), 3u) << "the refresh's own retries only";
  EXPECT_EQ(auth_.get_credentials(), before);
}

TEST_F(RemoteClientTest, ARefreshThatCannotBeKeptLeavesTheCredentialsAsTheyWere) {
  sign_in(seconds(5));
  const auto before = auth_.get_credentials();
  const auto file_before = std::filesystem::file_size(dir_ / "credentials.json");
  auto c = client();

  fake_.set_token_lifetime(std::nullopt);
  auto no_exp = run(c->profile());
  ASSERT_FALSE(no_exp);
  EXPECT_EQ(no_exp.error().kind, Kind::Token);
  EXPECT_EQ(no_exp.error().message(), "invalid access token: missing `exp` claim in token");
  EXPECT_EQ(auth_.get_credentials(), before);

  fake_.set_token_lifetime(seconds(3600));
  fs::create_directory(dir_ / "credentials.tmp");
  auto unsaved = run(c->profile());
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind, Kind::Storage);
  EXPECT_TRUE(unsaved.error().message().starts_with("credentials storage error: "));
  EXPECT_EQ(auth_.get_credentials(), before);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "credentials.json"), file_before);
  EXPECT_EQ(sent("GET", "/v1/profile"), 0u);
}

TEST_F(RemoteClientTest, AnInvitationTokenIsOneEncodedPathSegment) {
  sign_in();
  const auto org = fake_.add_organization("Acme", "acme");
  auto c = client();
  for (std::string token : {"a/b", "a?b=c", "a#b", "..", "x%2Fy"}) {
    SCOPED_TRACE(token);
    fake_.add_invitation(org, token, "bob@example.com");
    const auto before = fake_.requests().size();
    auto found = run(c->get_invitation(token));
    ASSERT_TRUE(found) << found.error().message();
    auto accepted = run(c->accept_invitation(token));
    ASSERT_TRUE(accepted) << accepted.error().message();
    const auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].target, "/v1/invitations/" + utils::encode_path_segment(token));
    EXPECT_EQ(requests[before + 1].target, "/v1/invitations/" + utils::encode_path_segment(token) + "/accept");
  }
}

TEST_F(RemoteClientTest, WorkspaceCallsSendTheirBodiesAndNothingResultsIgnoreTheAnswer) {
  sign_in();
  const auto local = utils::Uuid::new_v4();
  const auto project = utils::Uuid::new_v4();
  const auto issue = utils::Uuid::new_v4();
  auto c = client();
  ASSERT_TRUE(run(c->create_workspace({project, local, issue, "ws", std::nullopt, 1, 2, 3})));
  EXPECT_EQ(run(c->workspace_exists(local)), true);
  ASSERT_TRUE(run(c->delete_workspace({local})));
  const auto deleted = fake_.requests().back();
  EXPECT_EQ(deleted.method, "DELETE");
  EXPECT_EQ(deleted.target, "/v1/workspaces");
  EXPECT_EQ(deleted.body, R"({"local_workspace_id":")" + local.to_string() + "\"}");
  EXPECT_EQ(deleted.header("Content-Type"), "application/json");
  EXPECT_FALSE(fake_.workspace(local.to_string()));

  const test::FakeResponse not_json{200, "<<not json>>", "text/plain"};
  fake_.script("POST", "/v1/workspaces", {not_json});
  fake_.script("PATCH", "/v1/workspaces", {not_json});
  fake_.script("PUT", "/v1/pull_requests", {not_json});
  const auto org = utils::Uuid::new_v4();
  fake_.script("POST", "/v1/organizations/" + org.to_string() + "/invitations/revoke", {not_json});
  EXPECT_TRUE(run(c->create_workspace({project, local, issue, std::nullopt, std::nullopt, {}, {}, {}})));
  EXPECT_TRUE(run(c->update_workspace({local, {}, true, {}, {}, {}})));
  EXPECT_TRUE(run(c->upsert_pull_request(
      {"https://example.com/pr/1", 1, rr::PullRequestStatus::open, std::nullopt, std::nullopt, "main", local})));
  EXPECT_TRUE(run(c->revoke_invitation(org, {utils::Uuid::new_v4()})));
}

TEST_F(RemoteClientTest, AnAnswerThatIsNotTheRecordIsAJsonErrorAfterOneAttempt) {
  sign_in();
  const auto project = utils::Uuid::new_v4();
  fake_.script("GET", "/v1/issues", {{200, R"({"items":[]})"}});
  auto c = client();
  auto result = run(c->list_issues(project));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Json);
  EXPECT_EQ(sent("GET", "/v1/issues"), 1u);
  EXPECT_EQ(fake_.requests().back().target, "/v1/issues?project_id=" + project.to_string());
}

TEST_F(RemoteClientTest, OnlyTheHandOffCallsReadTheServiceErrorCodes) {
  sign_in();
  auto c = client();
  struct Case {
    std::string body;
    HandoffErrorCode code;
    std::string message;
  };
  const std::vector<Case> cases{
      {R"({"error":"expired"})", HandoffErrorCode::Expired, "api error: Expired"},
      {R"({"error":"expired_token","detail":1})", HandoffErrorCode::Expired, "api error: Expired"},
      {R"(["access_denied"])", HandoffErrorCode::AccessDenied, "api error: AccessDenied"},
      {R"({"error":"Expired"})", HandoffErrorCode::Other, R"(api error: Other("Expired"))"},
      {R"({"error":"we\"ird"})", HandoffErrorCode::Other, R"(api error: Other("we\"ird"))"},
      {R"({"error":""})", HandoffErrorCode::Other, R"(api error: Other(""))"},
  };
  const rr::HandoffRedeemRequest redeem{utils::Uuid::new_v4(), "code", "verifier"};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    fake_.script("POST", "/v1/oauth/web/redeem", {{400, k.body}});
    fake_.script("GET", "/v1/profile", {{400, k.body}});
    auto redeemed = run(c->handoff_redeem(redeem));
    ASSERT_FALSE(redeemed);
    EXPECT_EQ(redeemed.error().kind, Kind::Api);
    EXPECT_EQ(redeemed.error().code, k.code);
    EXPECT_EQ(redeemed.error().message(), k.message);
    auto profile = run(c->profile());
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().kind, Kind::Http);
    EXPECT_EQ(profile.error().message(), "http 400: " + k.body);
  }
  // Bodies that are not the service's error record stay Http.
  for (std::string body : {"not json", R"({"error":1})", R"({"error":"a","error":"b"})", R"({"code":"expired"})",
                           R"(["a","b"])"}) {
    SCOPED_TRACE(body);
    fake_.script("POST", "/v1/oauth/web/redeem", {{400, body}});
    auto redeemed = run(c->handoff_redeem(redeem));
    ASSERT_FALSE(redeemed);
    EXPECT_EQ(redeemed.error().kind, Kind::Http);
    EXPECT_EQ(redeemed.error().detail, body);
  }
}

TEST_F(RemoteClientTest, TheExistenceCheckIsYesNoOrTheFailure) {
  sign_in();
  const auto id = utils::Uuid::new_v4();
  const auto path = "/v1/workspaces/exists/" + id.to_string();
  struct Case {
    const char* name;
    std::vector<test::FakeResponse> answers;
    std::expected<bool, Kind> result;
    std::size_t attempts;
  };
  const std::vector<Case> cases{
      {"200", {{200, ""}}, true, 1},
      {"204", {{204, ""}}, true, 1},
      {"404", {{404, ""}}, false, 1},
      {"401", {{401, ""}}, std::unexpected(Kind::Auth), 1},
      {"403", {{403, ""}}, std::unexpected(Kind::Auth), 1},
      {"503 three times", {{503, ""}, {503, ""}, {503, ""}}, std::unexpected(Kind::Http), 3},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto before = sent("HEAD", path);
    fake_.script("HEAD", path, k.answers);
    auto result = run(c->workspace_exists(id));
    EXPECT_EQ(sent("HEAD", path) - before, k.attempts);
    if (k.result) {
      EXPECT_EQ(result, *k.result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, k.result.error());
    }
  }
  auto refused = *create_remote_client("http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()),
                                       auth_, kFast);
  test::LogCapture log;
  auto result = run(refused->workspace_exists(id));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Transport);
  EXPECT_TRUE(result.error().message().starts_with("network error: ")) << result.error().message();
  EXPECT_EQ(log.count("Remote call failed, retrying after"), 2);
}

TEST(RemoteClientErrorTest, EveryKindHasItsMessage) {
  const std::pair<RemoteClientError, std::string> cases[] = {
      {{Kind::Transport, "refused"}, "network error: refused"},
      {{Kind::Timeout, ""}, "timeout"},
      {{Kind::Http, "gone", 410}, "http 410: gone"},
      {RemoteClientError::api(HandoffErrorCode::UnsupportedProvider), "api error: UnsupportedProvider"},
      {RemoteClientError::api(HandoffErrorCode::Other, "a\nb"), R"(api error: Other("a\nb"))"},
      {{Kind::Auth, ""}, "unauthorized"},
      {{Kind::Json, "bad"}, "json error: bad"},
      {{Kind::Url, "bad"}, "url error: bad"},
      {{Kind::Storage, "disk"}, "credentials storage error: disk"},
      {{Kind::Token, "no exp"}, "invalid access token: no exp"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
  // Only Http is mapped.
  EXPECT_EQ(map_api_error({Kind::Json, R"({"error":"expired"})"}).kind, Kind::Json);
}

}  // namespace
}  // namespace zq::services::remote_client
