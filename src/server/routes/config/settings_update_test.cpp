#include <gmock/gmock.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "server/routes/config/milestones.h"
#include "server/routes/settings_routes_fixture.h"
#include "services/config/config_file.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_runtime.h"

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

// What the settings routes asked of the deployment's services.
struct Recorded {
  std::mutex mutex;
  int project_setups = 0;
  std::vector<std::pair<std::optional<std::string>, bool>> hot_starts;
  bool attached = false;
  bool start_fails = false;
};

boost::asio::awaitable<nlohmann::ordered_json> never_answers() {
  boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
  co_await forever.async_wait(boost::asio::use_awaitable);
  co_return nlohmann::ordered_json();
}

class SettingsUpdateTest : public SettingsRoutesTest {
 protected:
  SettingsUpdateTest() {
    auto start = Config::defaults();
    start.analytics_enabled = false;
    use(start);
  }
  // Serves `settings` with recording services and the capture endpoint as analytics.
  void use(Config settings, std::function<boost::asio::awaitable<nlohmann::ordered_json>()> login = {}) {
    state_->config = std::make_shared<services::config::SharedConfig>(std::move(settings));
    state_->analytics.settings = state_->config;
    state_->analytics.user_id = "npm_user_0000000000000001";
    state_->analytics.service = std::make_shared<services::analytics::AnalyticsService>(
        services::analytics::AnalyticsConfig{"key", capture_.base_url()}, test::test_runtime().executor());
    auto services = config::RouteServices::defaults();
    services.login_status_limit = 300ms;
    if (login) services.login_status = std::move(login);
    services.p2p_transport_attached = [r = recorded_] {
      std::lock_guard lock(r->mutex);
      return r->attached;
    };
    services.start_p2p_transport = [r = recorded_](std::optional<std::string> relay,
                                                   bool mdns) -> boost::asio::awaitable<std::expected<void, std::string>> {
      std::lock_guard lock(r->mutex);
      r->hot_starts.emplace_back(std::move(relay), mdns);
      if (r->start_fails) return fail();
      return succeed();
    };
    services.trigger_auto_project_setup = [r = recorded_]() -> boost::asio::awaitable<void> {
      std::lock_guard lock(r->mutex);
      ++r->project_setups;
      return nothing();
    };
    services.os_probe = [] { return config::OsInfo{"Debian GNU/Linux", "12", std::nullopt, "64-bit"}; };
    state_->settings_services = std::make_shared<const config::RouteServices>(std::move(services));
    server_.emplace(router(*state_));
  }
  static boost::asio::awaitable<std::expected<void, std::string>> fail() {
    co_return std::unexpected(std::string("no relay reachable"));
  }
  static boost::asio::awaitable<std::expected<void, std::string>> succeed() { co_return std::expected<void, std::string>{}; }
  static boost::asio::awaitable<void> nothing() { co_return; }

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
  std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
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
  auto body = current();
  body["disclaimer_acknowledged"] = true;
  body["onboarding_acknowledged"] = true;
  body["analytics_enabled"] = true;
  EXPECT_EQ(data(put(body)), body);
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
  for (int i = 0; i < 100 && recorded_->project_setups == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(recorded_->project_setups, 1);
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
  data(put(body));
  for (int i = 0; i < 100 && logs.count("P2P transport hot-started after config change") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("P2P enabled but transport not active, starting hot-init..."), 1);
  EXPECT_EQ(logs.count("P2P transport hot-started after config change"), 1);
  {
    std::lock_guard lock(recorded_->mutex);
    ASSERT_EQ(recorded_->hot_starts.size(), 1u);
    EXPECT_EQ(recorded_->hot_starts[0], std::make_pair(std::optional<std::string>("https://relay.example"), false));
    recorded_->attached = true;
  }
  data(put(body));  // a transport runs: nothing more
  body["channels"]["p2p"]["enabled"] = false;
  data(put(body));  // switched off: nothing stops
  {
    std::lock_guard lock(recorded_->mutex);
    EXPECT_EQ(recorded_->hot_starts.size(), 1u);
    recorded_->attached = false;
    recorded_->start_fails = true;
  }
  body["channels"]["p2p"]["enabled"] = true;
  data(put(body));
  for (int i = 0; i < 100 && logs.count("P2P transport hot-start failed: ") == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("P2P transport hot-start failed: no relay reachable"), 1) << logs.text();
}

TEST_F(SettingsUpdateTest, AFailedSaveChangesNothingInMemory) {
  fs::create_directory(data_dir_ / "config.json");  // nothing can be written there
  auto before = current();
  auto body = before;
  body["git_branch_prefix"] = "other";
  EXPECT_THAT(refusal(put(body)), StartsWith("Failed to save config: "));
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
  use(state_->config->snapshot(), never_answers);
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

  use(state_->config->snapshot(), []() -> boost::asio::awaitable<nlohmann::ordered_json> {
    co_return nlohmann::ordered_json{{"status", "loggedin"}, {"profile", {{"username", "dev"}}}};
  });
  EXPECT_EQ(data(get("/api/info"))["login_status"]["status"], "loggedin");
}

}  // namespace
}  // namespace zq::server::routes::testing
