/*
 * Runs the login status against a scripted client and a real credentials file in a temporary
 * directory. Each check looks at the answer and at what it leaves behind: the credentials, the
 * file, the cached profile and the number of requests made. The last test fixes the JSON form of
 * the two answers.
 */
#include "services/remote/auth/login_status.h"

#include <gtest/gtest.h>

#include "services/remote/remote_client/remote_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unscripted_remote_client.h"
#include "utils/async/runtime.h"

namespace zq::services::auth {
namespace {

namespace fs = std::filesystem;
using remote_client::RemoteClientError;
using remote_records::LoginStatus;
using remote_records::ProfileResponse;

// Answers every profile request with the given outcome and counts them.
class ScriptedProfileClient final : public test::UnscriptedRemoteClient {
 public:
  explicit ScriptedProfileClient(std::expected<ProfileResponse, RemoteClientError> answer) : answer_(std::move(answer)) {}
  // Returns a copy of the answer, so the same client can be asked repeatedly, and counts the
  // request before answering.
  boost::asio::awaitable<std::expected<ProfileResponse, RemoteClientError>> profile() override {
    ++requests;
    co_return answer_;
  }
  int requests = 0;

 private:
  std::expected<ProfileResponse, RemoteClientError> answer_;
};

const ProfileResponse kProfile{*utils::Uuid::parse("11111111-1111-4111-8111-111111111111"), "ann", "ann@example.com", {}};

class LoginStatusTest : public ::testing::Test {
 protected:
  // Each test starts signed in with a refresh token alone and an empty profile cache, the state in
  // which a request is needed.
  LoginStatusTest() { EXPECT_TRUE(auth_.save_credentials(Credentials{"refresh", std::nullopt, std::nullopt})); }
  LoginStatus status(std::shared_ptr<remote_client::RemoteClient> client) {
    return utils::block_on(get_login_status(auth_, std::move(client)));
  }

  // Declared before `auth_`, whose credentials path is built from it; members are initialized in
  // this order and destroyed in reverse.
  test::TempDir dir_;
  AuthContext auth_{std::make_shared<OAuthCredentials>(dir_ / "credentials.json"), std::make_shared<ProfileCache>()};
};

TEST_F(LoginStatusTest, TheSharedApiAnswersSuccessRejectionOrTimeOut) {
  struct Case {
    std::expected<ProfileResponse, RemoteClientError> answer;
    bool logged_in;
    bool credentials_kept;
  };
  const Case cases[] = {
      {kProfile, true, true},
      {std::unexpected(RemoteClientError{RemoteClientError::Kind::Auth, ""}), false, false},
      {std::unexpected(RemoteClientError{RemoteClientError::Kind::Timeout, ""}), false, true},
  };
  for (const auto& c : cases) {
    // Restores the starting state, because the row before may have filled the cache or removed the
    // credentials.
    ASSERT_TRUE(auth_.save_credentials(Credentials{"refresh", std::nullopt, std::nullopt}));
    auth_.set_cached_profile(std::nullopt);
    auto client = std::make_shared<ScriptedProfileClient>(c.answer);
    EXPECT_EQ(status(client), c.logged_in ? LoginStatus(LoginStatus::LoggedIn{kProfile}) : LoginStatus{});
    EXPECT_EQ(auth_.get_credentials().has_value(), c.credentials_kept);
    // The file is checked as well as the value in memory, since a sign-out that left the file
    // behind would not be complete.
    EXPECT_EQ(fs::exists(dir_ / "credentials.json"), c.credentials_kept);
    EXPECT_EQ(auth_.cached_profile().has_value(), c.logged_in);
    // A second call: the cache answers, a kept sign-in asks again, a rejected one stays out.
    status(client);
    // Counts both calls. Success stops at 1 because the cache answers the second; a rejection
    // stops at 1 because the second finds no credentials; a timeout keeps the credentials without
    // filling the cache and reaches 2.
    EXPECT_EQ(client->requests, c.logged_in || !c.credentials_kept ? 1 : 2);
  }
}

TEST_F(LoginStatusTest, CacheAndConfigurationDecideWithoutARequest) {
  // This client would lead to a signed-out answer, so a signed-in one can come only from the
  // cache.
  auto unreachable = std::make_shared<ScriptedProfileClient>(
      std::unexpected(RemoteClientError{RemoteClientError::Kind::Transport, "down"}));
  auth_.set_cached_profile(kProfile);
  EXPECT_EQ(status(unreachable), LoginStatus(LoginStatus::LoggedIn{kProfile}));
  EXPECT_EQ(unreachable->requests, 0);

  auth_.set_cached_profile(std::nullopt);
  EXPECT_EQ(status(nullptr), LoginStatus{}) << "no shared API configured";
  EXPECT_TRUE(auth_.get_credentials()) << "credentials kept";

  // Sets up a cached profile without credentials, the one combination in which the cache must not
  // be believed.
  auth_.clear_credentials();
  auth_.set_cached_profile(kProfile);
  EXPECT_EQ(status(unreachable), LoginStatus{});
  EXPECT_FALSE(auth_.cached_profile()) << "a stale profile goes with the credentials";
}

TEST(LoginStatusJson, TaggedByStatusFirst) {
  // Compares the whole text, so the order of the members counts as well as their values. A default
  // `LoginStatus` is the signed-out one, which the tests above rely on too.
  EXPECT_EQ(utils::json::to_json(LoginStatus{}), R"({"status":"loggedout"})");
  EXPECT_EQ(utils::json::to_json(LoginStatus(LoginStatus::LoggedIn{kProfile})),
            R"({"status":"loggedin","profile":{"user_id":"11111111-1111-4111-8111-111111111111","username":"ann",)"
            R"("email":"ann@example.com","providers":[]}})");
}

}  // namespace
}  // namespace zq::services::auth
