/*
 * Drives the sign-in routes over HTTP against a fake shared service and checks the replies, the
 * files on disk, the settings in memory, the analytics events and the log. A browser sign-in takes
 * three steps in order: init() starts it and returns the hand-off id, callback_target() asks the
 * fake's authorize address for the redirect that carries the one-time code, and complete() fetches
 * that target as the browser would. The fixture starts with analytics off, so a test can see
 * whether signing in switched it on. A test that swaps state_->remote_client builds the server
 * again, so that its routes are made with the new client.
 */
#include "server/routes/oauth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "server/routes/analytics_collector.h"
#include "server/routes/shared_service_fixture.h"
#include "services/app/config/config_file.h"
#include "tests/support/log_capture.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/json/record.h"

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Compared with the whole reply body, so a change to the page's markup, script or wording has to
// be repeated here. The word github is the provider that init() sends.
const std::string kSignedInPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Authentication Complete</title><script>"
    "window.addEventListener('load', () => {try { window.close(); } catch (err) {}setTimeout(() => { "
    "window.close(); }, 150);});</script><style>body { font-family: sans-serif; margin: 3rem; color: #1f2933; }"
    "</style></head><body><h1>Signed in with github. You can return to the app.</h1><p>If this window does not "
    "close automatically, you may close it manually.</p></body></html>";

// The message goes in as it stands, so a caller expecting escaped text passes it already escaped,
// as with &lt;b&gt;denied&lt;/b&gt; below.
std::string oauth_test_page(std::string_view message) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>OAuth</title></head><body style=\"font-family: "
         "sans-serif; margin: 3rem;\"><h1>" +
         std::string(message) + "</h1></body></html>";
}

class OauthRoutes : public SharedServiceApiTest {
 protected:
  OauthRoutes() {
    // Analytics off in memory and on disk, beside a key these settings do not know.
    auto settings = services::config::Config::defaults();
    settings.analytics_enabled = false;
    // Memory and file are set separately because the tests read both: the running state through
    // state_->config, the saved one through config_file().
    state_->config->replace(settings);
    EXPECT_TRUE(services::config::save_config_file(settings, config_file()));
    // The key is added through plain JSON after the regular save, since the Config type has no
    // field to carry it. A later save that rewrote the file from Config alone would lose it.
    auto text = Json::parse(*utils::read_file(config_file()));
    text["shell_only_key"] = "kept";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // server starts.
    std::ofstream(config_file()) << text.dump(2);
    server_.emplace(router(*state_));
  }
  fs::path config_file() const { return test_deployment_.data_dir() / "config.json"; }
  fs::path credentials_file() const { return test_deployment_.data_dir() / "credentials.json"; }

  // The start of a sign-in: the hand-off id the fake gave.
  std::string init() {
    // The return address has to name this server's own port, which differs between runs, because
    // the route refuses other addresses.
    auto reply = call("POST", "/api/auth/handoff/init",
                      Json{{"provider", "github"},
                           {"return_to", "http://127.0.0.1:" + std::to_string(server_->port()) + "/api/auth/handoff/complete"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    auto data = json(reply)["data"];
    EXPECT_EQ(data["authorize_url"], fake_.base_url() + "/authorize?handoff_id=" + data["handoff_id"].get<std::string>());
    return data["handoff_id"];
  }
  // The browser's way back: the fake's authorize address and its redirect.
  std::string callback_target(const std::string& handoff_id) {
    // The client hands back the 302 itself instead of following it, so the test can hold on to the
    // target and choose when, and how often, to call it.
    auto redirect = test::HttpClient(fake_.port()).get("/authorize?handoff_id=" + handoff_id);
    EXPECT_EQ(redirect.status, 302u);
    // A missing header becomes an empty string, which fails the prefix check below.
    const auto location = redirect.header("Location").value_or("");
    const auto prefix = "http://127.0.0.1:" + std::to_string(server_->port());
    EXPECT_TRUE(location.starts_with(prefix)) << location;
    return location.substr(prefix.size());
  }
  test::HttpReply complete(const std::string& target) { return call("GET", target); }
  // Skips the 9 characters of "app_code=" and takes the rest, so the code has to be the last
  // parameter: "...&app_code=abc" gives "abc".
  std::string code_of(const std::string& target) { return target.substr(target.find("app_code=") + 9); }

  // As a member it is set up on state_ before the constructor's body runs, and so before the
  // router is built from that state.
  AnalyticsCollector analytics_{*state_};
};

TEST_F(OauthRoutes, ABrowserSignInStoresTheTokensSwitchesAnalyticsOnAndAnswersForTheUser) {
  // Capture begins before the start of the sign-in, so the search for secrets at the end covers
  // the whole exchange.
  test::LogCapture log;
  const auto id = init();
  const auto target = callback_target(id);
  auto page = complete(target);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body, kSignedInPage);

  // Only the challenge went out at the start; the verifier went once, to the redeem.
  const auto started = Json::parse(fake_.requests_to("POST", "/v1/oauth/web/init").at(0).body);
  const auto redeemed = Json::parse(fake_.requests_to("POST", "/v1/oauth/web/redeem").at(0).body);
  const std::string verifier = redeemed["app_verifier"];
  EXPECT_TRUE(std::regex_match(verifier, std::regex("[A-Za-z0-9]{64}"))) << verifier;
  // The challenge is the hex SHA-256 of the verifier. The service can therefore match the redeem
  // to the start, while the challenge alone does not reveal the verifier.
  EXPECT_EQ(started["app_challenge"], utils::sha256_hex(verifier));
  EXPECT_EQ(started["provider"], "github");

  // Mode 0600 lets the owner read and write the file and gives group and others nothing.
  EXPECT_EQ(test::file_mode(credentials_file()), 0600u);
  // Comparing the whole text also proves that the access token is not written to disk; it is read
  // from the credentials in memory further down.
  EXPECT_EQ(*utils::read_file(credentials_file()), "{\n  \"refresh_token\": \"" + fake_.refresh_token() + "\"\n}");
  const auto settings = Json::parse(*utils::read_file(config_file()));
  EXPECT_EQ(settings["analytics_enabled"], true);
  // The save that switched analytics on has to merge into the existing file for this key to
  // survive.
  EXPECT_EQ(settings["shell_only_key"], "kept");
  EXPECT_TRUE(state_->config->read([](const services::config::Config& c) { return c.analytics_enabled; }));

  auto status = json(call("GET", "/api/auth/status"))["data"];
  EXPECT_EQ(status["logged_in"], true);
  EXPECT_EQ(status["profile"]["user_id"], fake_.user_id());
  EXPECT_FALSE(status.contains("degraded"));
  const auto token = json(call("GET", "/api/auth/token"))["data"];
  EXPECT_EQ(token["access_token"], state_->auth->get_credentials()->access_token.value());
  EXPECT_TRUE(token["expires_at"].is_string());
  EXPECT_EQ(json(call("GET", "/api/auth/user"))["data"], (Json{{"user_id", fake_.user_id()}}));

  for (const char* name : {"analytics_session_start", "$identify", "$merge_dangerously"})
    EXPECT_EQ(analytics_.named(name, 1).size(), 1u) << name;
  // Sent in the background: in any order.
  const auto bodies = analytics_.bodies();
  ASSERT_EQ(bodies.size(), 3u);
  // Keyed by event name because the arrival order is not fixed. With three bodies and three
  // different names, no entry overwrites another.
  std::map<std::string, nlohmann::ordered_json> by_name;
  for (const auto& b : bodies) by_name[b["event"].get<std::string>()] = b;
  EXPECT_EQ(by_name["analytics_session_start"]["distinct_id"], "u");
  EXPECT_EQ(by_name["$identify"]["distinct_id"], "u");
  EXPECT_EQ(by_name["$identify"]["$set"]["email"], "ann@example.com");
  // The merge is sent under the signed-in user's id with the earlier id "u" as its alias, which
  // ties the events sent before the sign-in to the user.
  EXPECT_EQ(by_name["$merge_dangerously"]["distinct_id"], fake_.user_id());
  EXPECT_EQ(by_name["$merge_dangerously"]["properties"]["alias"], "u");

  EXPECT_EQ(log.count("analytics automatically enabled after successful login"), 1);
  const auto logged = log.text();
  for (const std::string& secret : {verifier, code_of(target), state_->auth->get_credentials()->access_token.value(),
                                   fake_.refresh_token()})
    EXPECT_EQ(logged.find(secret), std::string::npos) << "a secret in the log";
}

TEST_F(OauthRoutes, ACallbackIsAnsweredByItsPageAndConsumesTheHandOffOnlyWithACode) {
  const auto id = init();
  const auto target = callback_target(id);
  const auto code = code_of(target);

  // The genuine code is sent beside the error, so this shows that the error wins. The
  // percent-encoded text decodes to <b>denied</b> and has to come back escaped, or the browser
  // would treat it as markup.
  auto refused = complete("/api/auth/handoff/complete?handoff_id=" + id + "&error=%3Cb%3Edenied%3C%2Fb%3E&app_code=" + code);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(refused.body, oauth_test_page("OAuth authorization failed: &lt;b&gt;denied&lt;/b&gt;"));
  auto no_code = complete("/api/auth/handoff/complete?handoff_id=" + id);
  EXPECT_EQ(no_code.body, oauth_test_page("Missing app_code in callback"));
  EXPECT_EQ(complete("/api/auth/handoff/complete?handoff_id=nope&app_code=x").status, 400u);

  EXPECT_EQ(complete(target).status, 200u) << "still pending after both";
  // Capture starts after the successful callback, so the count below covers the repeated one
  // alone.
  test::LogCapture log;
  auto again = complete(target);
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, oauth_test_page("OAuth handoff not found or already completed"));
  EXPECT_EQ(log.count("received callback for unknown handoff handoff_id=" + id), 1) << log.text();
  EXPECT_EQ(log.text().find(code), std::string::npos);

  // A code that does not redeem answers in the envelope and leaves the
  // hand-off to the genuine callback.
  const auto second = init();
  const auto second_target = callback_target(second);
  // The scripted refusal serves one redeem; the genuine callback below gets the fake's normal
  // answer again.
  fake_.script("POST", "/v1/oauth/web/redeem", {{400, R"({"error":"invalid_challenge"})"}});
  auto failed = complete("/api/auth/handoff/complete?handoff_id=" + second + "&app_code=forged");
  EXPECT_EQ(failed.status, 400u);
  // The service's error text invalid_challenge is turned into a sentence for the user, and the
  // reply is JSON here rather than one of the HTML pages.
  EXPECT_EQ(json(failed)["message"], "Invalid authentication challenge.");
  EXPECT_EQ(complete(second_target).status, 200u);
  EXPECT_EQ(complete(second_target).body, oauth_test_page("OAuth handoff not found or already completed"));
}

TEST_F(OauthRoutes, OnlyTheApplicationsOwnCallbackIsAReturnAddress) {
  const std::string own = "127.0.0.1:" + std::to_string(server_->port());
  // Each address differs from the real callback in one respect: another host, another port, https
  // for http, a longer last path segment, the own address placed before an @ where it is mere user
  // info and the host follows it, dot segments after the right path, and no address at all. A
  // plain comparison of prefixes would accept several of them.
  for (const std::string& to : std::vector<std::string>{
           "http://attacker.example/steal", "http://127.0.0.1:1/api/auth/handoff/complete",
           "https://" + own + "/api/auth/handoff/complete", "http://" + own + "/api/auth/handoff/completed",
           "http://" + own + "@attacker.example/api/auth/handoff/complete",
           "http://" + own + "/api/auth/handoff/complete/../../x", ""}) {
    auto r = call("POST", "/api/auth/handoff/init", Json{{"provider", "github"}, {"return_to", to}});
    EXPECT_EQ(r.status, 400u) << to << " " << r.body;
  }
  // The address is checked before the service is contacted, so a refused one starts no hand-off
  // there.
  EXPECT_TRUE(fake_.requests_to("POST", "/v1/oauth/web/init").empty());
  // A query after the exact callback path is allowed.
  auto ok = call("POST", "/api/auth/handoff/init",
                 Json{{"provider", "github"}, {"return_to", "http://" + own + "/api/auth/handoff/complete?x=1"}});
  EXPECT_EQ(ok.status, 200u) << ok.body;
}

TEST_F(OauthRoutes, TwoRacingCallbacksCompleteTheHandOffOnce) {
  // The hand-off is prepared before the threads start, so they compete over the callback alone.
  const auto target = callback_target(init());
  // Each thread writes its own reply, and both are read after the joins, so no lock is needed.
  test::HttpReply a, b;
  std::thread first([&] { a = complete(target); });
  std::thread second([&] { b = complete(target); });
  first.join();
  second.join();
  // One callback gets 200 and the other 400, which add up to 600 whichever thread wins.
  EXPECT_EQ(a.status + b.status, 600u) << a.body << b.body;
  // A single redeem shows that the loser is turned away before it reaches the service, not by the
  // service's answer.
  EXPECT_EQ(fake_.requests_to("POST", "/v1/oauth/web/redeem").size(), 1u);
}

TEST_F(OauthRoutes, ARedeemThatCannotBeKeptAnswersWithoutSigningIn) {
  // Without a lifetime the fake issues an access token with no exp claim, so the redeem succeeds
  // at the service and the result is refused here.
  fake_.set_token_lifetime(std::nullopt);
  auto no_exp = complete(callback_target(init()));
  EXPECT_EQ(no_exp.status, 400u);
  EXPECT_EQ(json(no_exp)["message"], "Invalid access token: missing `exp` claim in token");
  EXPECT_FALSE(state_->auth->get_credentials());

  fake_.set_token_lifetime(std::chrono::hours(1));
  // A directory under the temporary file's name makes saving the credentials fail, although the
  // redeem itself went well.
  fs::create_directory(test_deployment_.data_dir() / "credentials.tmp");
  test::LogCapture log;
  auto unsaved = complete(callback_target(init()));
  EXPECT_EQ(unsaved.status, 500u);
  // The reply stays general while the cause goes to the log.
  EXPECT_EQ(json(unsaved)["message"], "An internal error occurred. Please try again.");
  EXPECT_EQ(log.count("failed to save credentials"), 1) << log.text();
  EXPECT_FALSE(fs::exists(credentials_file()));
}

TEST_F(OauthRoutes, ASignInWithAnalyticsOnWritesNoSettings) {
  auto on = services::config::Config::defaults();
  // Memory is changed but the file still says analytics is off. A needless save during the sign-in
  // would therefore show up as a difference in the file.
  state_->config->replace(on);
  const auto before = *utils::read_file(config_file());
  EXPECT_EQ(complete(callback_target(init())).status, 200u);
  EXPECT_EQ(*utils::read_file(config_file()), before);
  // The merge is still sent, but no session start, because analytics did not change from off to
  // on.
  EXPECT_EQ(analytics_.named("$merge_dangerously", 1).size(), 1u);
  EXPECT_TRUE(analytics_.named("analytics_session_start", 0).empty());
}

TEST_F(OauthRoutes, ASettingsSaveThatFailsLeavesAnalyticsOffAndSendsNothing) {
  // The file has to go first, since a directory cannot be created over it. With a directory at
  // that path, the settings save fails.
  fs::remove(config_file());
  fs::create_directory(config_file());
  test::LogCapture log;
  EXPECT_EQ(complete(callback_target(init())).body, kSignedInPage) << "the sign-in still succeeds";
  EXPECT_EQ(log.count("failed to save config after enabling analytics on login"), 1) << log.text();
  // The flag in memory has to agree with what was saved, so a failed save leaves it off.
  EXPECT_FALSE(state_->config->read([](const services::config::Config& c) { return c.analytics_enabled; }));
  // Events are sent in the background, so an unwanted one gets time to arrive before the check
  // that there are none.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(analytics_.events().empty());
}

TEST_F(OauthRoutes, ASettingsChangeRacingTheSignInIsKept) {
  const auto target = callback_target(init());
  // The change is a full copy of the settings taken while analytics is off. Whichever request
  // lands last may therefore decide that flag, which is why the end of the test compares file with
  // memory instead of expecting a fixed value.
  auto change = Json::parse(utils::json::to_json(state_->config->snapshot()));
  change["git_branch_prefix"] = "raced";
  test::HttpReply put, page;
  std::thread settings([&] { put = call("PUT", "/api/config", change); });
  std::thread sign_in([&] { page = complete(target); });
  settings.join();
  sign_in.join();
  // A failed request would make the checks of the saved file meaningless, so the test stops here
  // in that case.
  ASSERT_EQ(put.status, 200u) << put.body;
  ASSERT_EQ(page.status, 200u);
  const auto saved = Json::parse(*utils::read_file(config_file()));
  EXPECT_EQ(saved["git_branch_prefix"], "raced");
  EXPECT_EQ(state_->config->read([](const services::config::Config& c) { return c.git_branch_prefix; }), "raced");
  EXPECT_EQ(saved["analytics_enabled"],
            state_->config->read([](const services::config::Config& c) { return c.analytics_enabled; }))
      << "file and memory alike";
}

TEST_F(OauthRoutes, LogoutStatusTokenAndUserAnswerForEachSignInState) {
  // Signing out without being signed in is no error.
  EXPECT_EQ(call("POST", "/api/auth/logout").status, 204u) << "signed out";
  EXPECT_FALSE(fs::exists(credentials_file()));
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"], (Json{{"logged_in", false}}));
  for (const char* route : {"/api/auth/token", "/api/auth/user"}) {
    auto reply = call("GET", route);
    EXPECT_EQ(reply.status, 401u) << route;
    EXPECT_EQ(json(reply)["message"], "Unauthorized. Please sign in again.");
  }

  // Signed in, the service unreachable: out, the file kept; then in once it answers.
  sign_in();
  // The working client is kept so that it can be put back once the failure has been shown.
  const auto real = state_->remote_client;
  // Nothing listens on the closed port, so the profile request cannot succeed.
  state_->remote_client = *services::remote_client::create_remote_client(
      "http://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()), *state_->auth,
      {std::chrono::milliseconds(2000), std::chrono::milliseconds(10)});
  server_.emplace(router(*state_));
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"]["logged_in"], false);
  // An unreachable service says nothing about whether the credentials are still good. Deleting
  // them would force a new sign-in after a mere network failure.
  EXPECT_TRUE(fs::exists(credentials_file()));
  state_->remote_client = real;
  server_.emplace(router(*state_));
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"]["logged_in"], true);
  // Counted before the second status call: an unchanged number afterwards means that no new
  // profile request was made.
  const auto asked = fake_.requests_to("GET", "/v1/profile").size();
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"]["logged_in"], true);
  EXPECT_EQ(fake_.requests_to("GET", "/v1/profile").size(), asked) << "the cached profile answers";

  EXPECT_EQ(call("POST", "/api/auth/logout").status, 204u);
  // One request in total, so the sign-out at the top of the test, made with no credentials, did
  // not call the service.
  EXPECT_EQ(fake_.requests_to("DELETE", "/v1/oauth/logout").size(), 1u);
  EXPECT_FALSE(fs::exists(credentials_file()));
  EXPECT_FALSE(state_->auth->cached_profile());

  // A refused refresh signs out and empties the cache.
  sign_in();
  // With the cached profile gone, the status route has to turn to the service, where the scripted
  // 401 meets the refresh. Unlike an unreachable service, this refusal removes the file.
  state_->auth->set_cached_profile(std::nullopt);
  fake_.script("POST", "/v1/tokens/refresh", {{401, R"({"error":"invalid_token"})"}});
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"]["logged_in"], false);
  EXPECT_FALSE(fs::exists(credentials_file()));

  // A token whose subject is no UUID.
  auto odd = services::auth::Credentials::from_tokens(
      test::fake_access_token("not-a-uuid", std::chrono::time_point_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now()) + std::chrono::hours(1)),
      "r");
  // Saved directly, past the sign-in routes. The token has an hour to run, so the subject is what
  // the user route fails on.
  ASSERT_TRUE(state_->auth->save_credentials(*odd));
  test::LogCapture log;
  EXPECT_EQ(call("GET", "/api/auth/user").status, 401u);
  EXPECT_EQ(log.count("Failed to extract user ID from token: "), 1) << log.text();
}

TEST_F(OauthRoutes, WithoutAClientTheRoutesSayItIsNotConfigured) {
  // The router is built again after the client is removed.
  state_->remote_client = nullptr;
  server_.emplace(router(*state_));
  for (auto [method, target] : {std::pair{"POST", "/api/auth/handoff/init"}, {"GET", "/api/auth/token"},
                                {"GET", "/api/auth/user"}}) {
    // Wrapping in std::string compares the text; two const char pointers would be compared by
    // address. The return address used here is not the application's callback either, so the
    // missing client is reported ahead of it.
    auto reply = std::string(method) == "POST"
                     ? call(method, target, Json{{"provider", "github"}, {"return_to", "http://127.0.0.1/x"}})
                     : call(method, target);
    EXPECT_EQ(reply.status, 400u) << target;
    EXPECT_EQ(json(reply)["message"], "Remote client not configured");
  }
  // The body lacks return_to, and a body that cannot be read is answered with 422 even when there
  // is no client.
  EXPECT_EQ(call("POST", "/api/auth/handoff/init", Json{{"provider", "github"}}).status, 422u);
  EXPECT_TRUE(fake_.requests().empty()) << "nothing reached the service, nothing is pending";
  // Sign-out and status still work without a client, because being signed out needs no service.
  EXPECT_EQ(call("POST", "/api/auth/logout").status, 204u);
  EXPECT_EQ(json(call("GET", "/api/auth/status"))["data"]["logged_in"], false);
}

}  // namespace
}  // namespace zq::server::routes::testing
