#include <gmock/gmock.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "db/models/project.h"
#include "server/routes/config/milestones.h"
#include "server/routes/settings_routes_fixture.h"
#include "services/app/config/config_file.h"
#include "services/peers/channel/channel_service.h"
#include "services/remote/remote_client/remote_client.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_peer_parts.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"
#include "tests/support/unscripted_remote_client.h"

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using services::config::Config;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::string_view kBadPrefix =
    "Invalid git branch prefix. Must be a valid git branch name component without slashes.";

std::string saved_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shared API's profile request: answered with `profile`, or never.
class ProfileClient final : public test::UnscriptedRemoteClient {
 public:
  explicit ProfileClient(std::optional<remote_records::ProfileResponse> profile) : profile_(std::move(profile)) {}
  boost::asio::awaitable<std::expected<remote_records::ProfileResponse, services::remote_client::RemoteClientError>>
  profile() override {
    if (profile_) co_return *profile_;
    boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await forever.async_wait(boost::asio::use_awaitable);
    co_return std::unexpected(services::remote_client::RemoteClientError{
        services::remote_client::RemoteClientError::Kind::Timeout, ""});
  }

 private:
  std::optional<remote_records::ProfileResponse> profile_;
};

class SettingsUpdateTest : public SettingsRoutesTest {
 protected:
  SettingsUpdateTest() {
    auto start = Config::defaults();
    start.analytics_enabled = false;
    use(start);
  }
  // Its transports' listeners end before the deployment does.
  void TearDown() override {
    test::on_test_runtime(channels_->shutdown(5s));
    SettingsRoutesTest::TearDown();
  }
  // Serves `settings` with a channel service over in-process peer parts, the
  // capture endpoint as analytics and a fixed machine.
  void use(Config settings) {
    state_->config = std::make_shared<services::config::SharedConfig>(std::move(settings));
    state_->analytics.settings = state_->config;
    state_->analytics.user_id = "npm_user_0000000000000001";
    state_->analytics.service = std::make_shared<services::analytics::AnalyticsService>(
        services::analytics::AnalyticsConfig{"key", capture_.base_url()}, test::test_runtime().executor());
    state_->channel_service = channels_;
    auto services = *state_->settings_services;
    services.login_status_limit = 300ms;
    services.os_probe = [] { return config::OsInfo{"Debian GNU/Linux", "12", std::nullopt, "64-bit"}; };
    state_->settings_services = std::make_shared<const config::RouteServices>(std::move(services));
    server_.emplace(router(*state_));
  }
  // Signs in with stored credentials whose profile the shared API answers as given.
  void sign_in(std::optional<remote_records::ProfileResponse> profile) {
    ASSERT_TRUE(state_->auth->save_credentials(services::auth::Credentials{"refresh", std::nullopt, std::nullopt}));
    state_->auth->set_cached_profile(std::nullopt);
    state_->remote_client = std::make_shared<ProfileClient>(std::move(profile));
    server_.emplace(router(*state_));
  }

  Json current() { return Json::parse(utils::json::to_json(state_->config->snapshot())); }
  test::HttpReply put(Json body) { return call("PUT", "/api/config", std::move(body)); }
  std::vector<std::string> captured_events(std::size_t count) {
    for (int i = 0; i < 300 && capture_.requests().size() < count; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    std::vector<std::string> events;
    for (const auto& r : capture_.requests()) events.push_back(Json::parse(r.body)["event"]);
    std::ranges::sort(events);
    return events;
  }

  test::FakeHttpServer capture_{[](const test::FakeRequest&) { return test::FakeResponse{}; }};
  std::shared_ptr<test::FakePeerParts> peers_ = std::make_shared<test::FakePeerParts>();
  std::shared_ptr<services::channel::ChannelService> channels_ =
      std::make_shared<services::channel::ChannelService>(state_->containers, state_->background, peers_->constructors());
};

TEST_F(SettingsUpdateTest, BranchPrefixesAreCheckedBeforeAnythingIsSaved) {
  struct Case {
    std::string prefix;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{{"", true}, {"feat", true}, {"a/b", false}, {"a..b", false}, {"-x", false}}) {
    fs::remove(data_dir_ / "config.json");
    auto body = current();
    body["git_branch_prefix"] = c.prefix;
    auto r = put(body);
    if (c.accepted) {
      EXPECT_EQ(data(r)["git_branch_prefix"], c.prefix);
      EXPECT_EQ(Json::parse(saved_text(data_dir_ / "config.json"))["git_branch_prefix"], c.prefix);
    } else {
      EXPECT_EQ(refusal(r), kBadPrefix) << c.prefix;
      EXPECT_EQ(kBadPrefix.size(), 85u);
      EXPECT_FALSE(fs::exists(data_dir_ / "config.json")) << c.prefix;
    }
  }
  EXPECT_EQ(call("DELETE", "/api/config").status, 405u);
  EXPECT_EQ(call("PUT", "/api/config", Json{{"theme", "DARK"}}).status, 422u);
}

TEST_F(SettingsUpdateTest, MilestonesFireOnTransitionsAndTheFirstDisclaimerStartsTheProjectSetup) {
  // One repository under HOME, searched from there.
  test::ScopedEnv path("PATH", "/usr/bin:/bin");
  test::GitRepo repo(home_.path() / "found");
  const auto previous_cwd = fs::current_path();
  fs::current_path(home_.path());
  auto projects = [&] {
    auto all = db::models::Project::find_all(state_->db.pool());
    EXPECT_TRUE(all);
    std::vector<std::string> names;
    for (const auto& p : all.value_or(std::vector<db::models::Project>{})) names.push_back(p.name);
    return names;
  };

  auto body = current();
  body["disclaimer_acknowledged"] = true;
  body["onboarding_acknowledged"] = true;
  body["analytics_enabled"] = true;
  EXPECT_EQ(data(put(body)), body);
  for (int i = 0; i < 500 && projects().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(projects(), std::vector<std::string>{"found"});
  EXPECT_EQ(captured_events(3), (std::vector<std::string>{"analytics_session_start", "onboarding_completed",
                                                          "onboarding_disclaimer_accepted"}));
  for (const auto& r : capture_.requests())
    if (Json::parse(r.body)["event"] == "onboarding_completed") {
      auto props = Json::parse(r.body)["properties"];
      EXPECT_EQ(props["profile"], body["executor_profile"]);
      EXPECT_EQ(props["editor"], body["editor"]);
    }
  // The same record again: nothing new is sent or started.
  EXPECT_EQ(data(put(body)), body);
  EXPECT_EQ(captured_events(3).size(), 3u);
  EXPECT_EQ(projects(), std::vector<std::string>{"found"});
  fs::current_path(previous_cwd);
}

TEST(Milestones, AreListedInTheirFixedOrderAndOnlyOnTransitions) {
  auto before = Config::defaults();
  before.analytics_enabled = false;
  auto after = before;
  after.disclaimer_acknowledged = after.onboarding_acknowledged = after.analytics_enabled = true;
  std::vector<std::string> names;
  for (const auto& [event, props] : config::milestone_events(before, after)) names.push_back(event);
  EXPECT_EQ(names, (std::vector<std::string>{"onboarding_disclaimer_accepted", "onboarding_completed",
                                             "analytics_session_start"}));
  EXPECT_TRUE(config::milestone_events(after, after).empty());
  EXPECT_TRUE(config::milestone_events(after, before).empty());
}

TEST_F(SettingsUpdateTest, TurningAnalyticsOffWithOnboardingSendsNothing) {
  auto start = Config::defaults();
  start.analytics_enabled = true;
  use(start);
  auto body = current();
  body["onboarding_acknowledged"] = true;
  body["analytics_enabled"] = false;
  data(put(body));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(capture_.requests().empty());
}

TEST_F(SettingsUpdateTest, PeerToPeerStartsWhenSwitchedOnWithoutATransport) {
  test::LogCapture logs;
  auto body = current();
  body["channels"] = {{"enabled", false}, {"p2p", {{"enabled", true}, {"relay_url", "https://relay.example"}, {"mdns_enabled", false}}}};
  peers_->fail_transports("no relay reachable");
  data(put(body));
  ASSERT_TRUE(test::eventually([&] { return logs.count("P2P transport hot-start failed: ") == 1; }, 5s));
  EXPECT_EQ(logs.count("P2P transport hot-start failed: transport error: no relay reachable"), 1) << logs.text();
  EXPECT_FALSE(channels_->transport_attached());

  peers_->fail_transports(std::nullopt);
  data(put(body));
  ASSERT_TRUE(test::eventually([&] { return logs.count("P2P transport hot-started after config change") == 1; }, 5s));
  EXPECT_EQ(logs.count("P2P enabled but transport not active, starting hot-init..."), 2);
  EXPECT_EQ(logs.count("channel service: p2p transport attached"), 1);
  EXPECT_EQ(logs.count("mDNS discovery started"), 0);
  ASSERT_EQ(peers_->configs().size(), 2u);
  EXPECT_EQ(peers_->configs()[1].relay_url, "https://relay.example");
  EXPECT_FALSE(peers_->configs()[1].mdns_enabled);
  EXPECT_TRUE(channels_->transport_attached());

  data(put(body));  // a transport runs: nothing more
  EXPECT_EQ(peers_->configs().size(), 2u);
  body["channels"]["p2p"]["enabled"] = false;
  data(put(body));  // switched off: the transport stops, so no admitted peer keeps access
  ASSERT_TRUE(test::eventually([&] { return logs.count("channel service: p2p transport stopped") == 1; }, 5s));
  EXPECT_FALSE(channels_->transport_attached());

  // Saves in quick succession start one transport at most.
  body["channels"]["p2p"]["enabled"] = true;
  data(put(body));
  data(put(body));
  data(put(body));
  ASSERT_TRUE(test::eventually([&] { return channels_->transport_attached(); }, 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(peers_->configs().size(), 3u);
}

TEST_F(SettingsUpdateTest, AFailedSaveChangesNothingInMemory) {
  fs::remove(data_dir_ / "config.json");
  fs::create_directory(data_dir_ / "config.json");  // nothing can be written there
  auto before = current();
  auto body = before;
  body["git_branch_prefix"] = "other";
  const auto failed = put(body);
  EXPECT_EQ(failed.status, 500u) << "a failed write answers a failure status";
  EXPECT_THAT(refusal(failed), StartsWith("Failed to save config: "));
  EXPECT_EQ(data(get("/api/info"))["config"], before);
}

TEST_F(SettingsUpdateTest, GithubTokensNeverLeaveTheBackend) {
  auto body = current();
  body["github"]["pat"] = "ghp_secret";
  body["github"]["oauth_token"] = "gho_secret";
  auto saved = data(put(body));
  EXPECT_EQ(saved["github"]["pat"], "********");
  EXPECT_EQ(saved["github"]["oauth_token"], "********");
  const auto info = get("/api/info");
  EXPECT_THAT(info.body, ::testing::Not(HasSubstr("_secret")));
  EXPECT_EQ(state_->config->snapshot().github.pat, "ghp_secret");
  EXPECT_THAT(saved_text(data_dir_ / "config.json"), HasSubstr("ghp_secret"));

  // Sent back as shown: kept; null: cleared; other text: replaced.
  body = saved;
  body["github"]["oauth_token"] = nullptr;
  data(put(body));
  EXPECT_EQ(state_->config->snapshot().github.pat, "ghp_secret");
  EXPECT_EQ(state_->config->snapshot().github.oauth_token, std::nullopt);
  body["github"]["pat"] = "ghp_new";
  data(put(body));
  EXPECT_EQ(state_->config->snapshot().github.pat, "ghp_new");
}

TEST_F(SettingsUpdateTest, InfoAnswersWithinTheLimitWhenTheSignInNeverDoes) {
  EXPECT_EQ(data(get("/api/info"))["login_status"], Json({{"status", "loggedout"}}));  // no credentials
  sign_in(std::nullopt);
  const auto started = std::chrono::steady_clock::now();
  auto info = data(get("/api/info"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(info["login_status"], Json({{"status", "loggedout"}}));
  EXPECT_EQ(info["config"], current());
  EXPECT_EQ(info["analytics_user_id"], "npm_user_0000000000000001");
  EXPECT_EQ(info["environment"], Json({{"os_type", "Debian GNU/Linux"}, {"os_version", "12"},
                                       {"os_architecture", "unknown"}, {"bitness", "64-bit"}}));
  EXPECT_TRUE(info["executors"].contains("CLAUDE_CODE"));
  EXPECT_EQ(info["capabilities"]["CLAUDE_CODE"], Json::array({"SESSION_FORK", "CONTEXT_USAGE"}));
  EXPECT_EQ(info["capabilities"].size(), info["executors"].size());

  sign_in(remote_records::ProfileResponse{*utils::Uuid::parse("11111111-1111-4111-8111-111111111111"), "dev",
                                          "dev@example.com", {}});
  auto login = data(get("/api/info"))["login_status"];
  EXPECT_EQ(login["status"], "loggedin");
  EXPECT_EQ(login["profile"]["username"], "dev");
}

}  // namespace
}  // namespace zq::server::routes::testing
