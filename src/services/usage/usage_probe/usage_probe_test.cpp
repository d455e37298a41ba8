#include "services/usage/usage_probe/usage_probe.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include <fmt/chrono.h>

#include "services/usage/usage_probe/claude_probe.h"
#include "services/usage/usage_probe/copilot_probe.h"
#include "services/usage/usage_probe/openai_probe.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fake_programs.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/base64url.h"

namespace zq::services::usage_probe {
namespace {

using json = nlohmann::ordered_json;
using test::FakeRequest;
using test::FakeResponse;

constexpr const char* kClaudeToken = "sk-ant-oat-planted-9f3a";
constexpr const char* kOpenAiKey = "sk-proj-planted-77c1";
constexpr const char* kNote = "Usage API unavailable. Subscription info from local credentials.";

std::string usage_probe_text(const ProbeResult& r) { return utils::json::to_json(r); }

// A JSON Web Token whose payload is `payload`; unsigned.
std::string usage_probe_jwt(const json& payload) {
  const std::string text = payload.dump();
  return "eyJhbGciOiJub25lIn0." +
         utils::base64url_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) + ".sig";
}

class UsageProbeTest : public ::testing::Test {
 protected:
  UsageProbes probes(const test::FakeHttpServer& server) const {
    UsageProbes p;
    p.endpoints.anthropic_api = server.base_url();
    p.endpoints.openai_api = server.base_url();
    p.claude = ClaudeCredentials(ClaudeCredentials::Form::credentials_file);
    return p;
  }
  void claude_file(const std::string& text) const { programs_.home_file(".claude/.credentials.json", text); }
  static std::string wrapped() {
    return json{{"claudeAiOauth",
                 {{"accessToken", kClaudeToken}, {"subscriptionType", "max"}, {"rateLimitTier", "default_max_5x"}}}}
        .dump();
  }

  test::FakePrograms programs_;
  test::LogCapture log_;
};

TEST_F(UsageProbeTest, AnthropicReportsTheUsageWindowsWithTheSignInsPlan) {
  claude_file("\n  " + wrapped() + "\n");
  test::FakeHttpServer server([](const FakeRequest&) {
    return FakeResponse{200, R"({"five_hour":{"utilization":37.5,"resets_at":"2026-12-19T15:00:00Z","extra_field":1},)"
                             R"("seven_day":{"utilization_pct":12.0,"reset_at":"2026-12-24T00:00:00Z"},"other":2})"};
  });
  const auto r = probe_anthropic(probes(server).endpoints, probes(server).claude);
  EXPECT_EQ(usage_probe_text(r),
            R"({"provider_id":"anthropic","success":true,"error":null,"utilization_pct":37.5,)"
            R"("reset_at":"2026-12-19T15:00:00Z","details":{"five_hour":{"utilization_pct":37.5,)"
            R"("reset_at":"2026-12-19T15:00:00Z","extra_field":1},"seven_day":{"utilization_pct":12.0,)"
            R"("reset_at":"2026-12-24T00:00:00Z"},"subscription_type":"max","rate_limit_tier":"default_max_5x"},)"
            R"("data_source":"api_realtime"})");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/api/oauth/usage");
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kClaudeToken);
  EXPECT_EQ(sent[0].header("anthropic-beta"), "oauth-2025-04-20");
}

TEST_F(UsageProbeTest, AnthropicFallsBackToTheSignInsPlanAndReadsAMissingWindowAsNull) {
  claude_file(json{{"access_token", kClaudeToken}}.dump());
  int status = 401;
  test::FakeHttpServer server([&](const FakeRequest&) { return FakeResponse{status, R"({"seven_day":null})"}; });
  auto r = probe_anthropic(probes(server).endpoints, probes(server).claude);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.data_source, DataSource::local_stats);
  EXPECT_EQ(r.utilization_pct, std::nullopt);
  EXPECT_EQ(r.details->get(), (json{{"subscription_type", "unknown"}, {"rate_limit_tier", ""}, {"note", kNote}}));

  status = 200;
  r = probe_anthropic(probes(server).endpoints, probes(server).claude);
  EXPECT_EQ(r.data_source, DataSource::api_realtime);
  EXPECT_EQ(r.utilization_pct, std::nullopt);
  EXPECT_EQ(r.reset_at, std::nullopt);
  EXPECT_EQ(r.details->get()["five_hour"], nullptr);

  std::filesystem::remove(programs_.home() / ".claude/.credentials.json");
  EXPECT_EQ(usage_probe_text(probe_anthropic(probes(server).endpoints, probes(server).claude)),
            R"({"provider_id":"anthropic","success":false,)"
            R"("error":"Failed to read credentials: Claude Code credentials not found","utilization_pct":null,)"
            R"("reset_at":null,"details":null,"data_source":"local_stats"})");
  std::filesystem::create_directories(programs_.home() / ".claude/.credentials.json");
  EXPECT_TRUE(probe_anthropic(probes(server).endpoints, probes(server).claude)
                  .error->starts_with("Failed to read credentials: Failed to read Claude Code credentials: "));
}

TEST(ParseCredentials, TheWrappedFlatAndRawShapesInThatOrder) {
  struct Case {
    std::string text;
    std::optional<std::string> token, subscription, tier;
  };
  const Case cases[] = {
      {R"({"claude_ai_oauth":{"access_token":"a","subscription_type":"pro","rate_limit_tier":"t"}})", "a", "pro", "t"},
      {R"({"claudeAiOauth":{"accessToken":"b","subscriptionType":"max"},"x":1})", "b", "max", std::nullopt},
      {R"({"claudeAiOauth":null,"accessToken":"c"})", "c", std::nullopt, std::nullopt},
      {R"({"access_token":"d","subscription_type":"pro"})", "d", std::nullopt, std::nullopt},
      {"raw-token", "raw-token", std::nullopt, std::nullopt},
      {R"({"claudeAiOauth":{"subscriptionType":"pro"}})", std::nullopt, {}, {}},
      {"{broken", std::nullopt, {}, {}},
      {"", std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_credentials(c.text);
    if (!c.token) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), "Could not parse Keychain credentials");
      continue;
    }
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->access_token, *c.token);
    EXPECT_EQ(got->subscription_type, c.subscription) << c.text;
    EXPECT_EQ(got->rate_limit_tier, c.tier) << c.text;
  }
}

TEST_F(UsageProbeTest, TheKeychainCommandIsAskedForThePasswordAndItsFailuresAreTexts) {
  const ClaudeCredentials keychain(ClaudeCredentials::Form::keychain_command);
  EXPECT_TRUE(keychain.read(std::chrono::seconds(5)).error().starts_with("Failed to run security command: "));

  const auto args = programs_.home() / "args";
  programs_.script("security",
                   "echo \"$@\" > '" + args.string() + "'\nprintf '  " + std::string(kClaudeToken) + "\\n'");
  EXPECT_EQ(keychain.read(std::chrono::seconds(5)), kClaudeToken);
  std::ifstream in(args);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "find-generic-password -s Claude Code-credentials -w");

  programs_.script("security", "printf 'secret on stdout'\nprintf '%0250d' 0 >&2\nexit 44");
  EXPECT_EQ(keychain.read(std::chrono::seconds(5)).error(),
            "Keychain lookup failed (exit 44): " + std::string(200, '0'));

  const auto pid_file = programs_.home() / "pid";
  programs_.script("security", "echo $$ > '" + pid_file.string() + "'\nsleep 30");
  EXPECT_EQ(keychain.read(std::chrono::milliseconds(300)).error(), "Keychain lookup timed out");
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the timed-out command is gone";
}

class OpenAiProbeTest : public UsageProbeTest {
 protected:
  void auth(const json& doc) const { programs_.home_file(".codex/auth.json", doc.dump()); }
  static json claims(const std::string& plan) {
    return {{"https://api.openai.com/auth",
             {{"chatgpt_plan_type", plan}, {"chatgpt_subscription_active_until", "2999-01-01T00:00:00Z"}}}};
  }
};

TEST_F(OpenAiProbeTest, AKeyReportsItsCreditsAndAGrantOfZeroNoFigure) {
  test::ScopedEnv key("OPENAI_API_KEY", kOpenAiKey);
  std::string body = R"({"total_granted":100,"total_used":25,"total_available":75,"object":"credit_summary"})";
  test::FakeHttpServer server([&](const FakeRequest&) { return FakeResponse{200, body}; });
  auto r = probe_openai(probes(server).endpoints);
  EXPECT_EQ(usage_probe_text(r),
            R"({"provider_id":"openai","success":true,"error":null,"utilization_pct":0.25,"reset_at":null,)"
            R"("details":{"auth_mode":"api_key","total_granted":100.0,"total_used":25.0,"total_available":75.0},)"
            R"("data_source":"api_realtime"})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/v1/dashboard/billing/credit_grants");
  EXPECT_EQ(server.requests()[0].header("Authorization"), std::string("Bearer ") + kOpenAiKey);
  body = R"({"total_granted":0,"total_used":3})";
  r = probe_openai(probes(server).endpoints);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.utilization_pct, std::nullopt);
}

TEST_F(OpenAiProbeTest, CredentialsAreTriedKeysFirstAndSignInsReportTheirPlan) {
  test::FakeHttpServer refusing([](const FakeRequest&) { return FakeResponse{401, "{}"}; });
  {
    test::ScopedEnv empty("OPENAI_API_KEY", "");
    EXPECT_EQ(probe_openai(probes(refusing).endpoints).error,
              "No OpenAI credentials found (checked OPENAI_API_KEY, ~/.codex/auth.json, ~/.codex/config.json)");
  }
  programs_.home_file(".codex/config.json", R"({"apiKey":"sk-config"})");
  EXPECT_EQ(probe_openai(probes(refusing).endpoints).error, "All OpenAI credentials failed");

  auth({{"auth_mode", "chatgpt"},
        {"OPENAI_API_KEY", kOpenAiKey},
        {"tokens", {{"id_token", usage_probe_jwt(claims("Team"))}}}});
  const auto r = probe_openai(probes(refusing).endpoints);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.data_source, DataSource::local_stats);
  const auto& d = r.details->get();
  EXPECT_EQ(d["auth_mode"], "chatgpt");
  EXPECT_EQ(d["note"], "ChatGPT Pro ($200/mo) \u2014 unlimited usage");
  EXPECT_EQ(d["subscription_tier"], "pro");
  EXPECT_EQ(d["subscription_active_until"], "2999-01-01T00:00:00Z");
  EXPECT_GT(d["days_remaining"].get<std::int64_t>(), 300000);  // past the nanosecond clocks' range
  ASSERT_EQ(refusing.requests().size(), 2u);  // config's key, then auth.json's key before its sign-in
  EXPECT_EQ(refusing.requests()[1].header("Authorization"), std::string("Bearer ") + kOpenAiKey);

  // A subscription that ended 30 hours ago has -1 day left.
  const auto ended = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(30);
  json lapsed = claims("plus");
  lapsed["https://api.openai.com/auth"]["chatgpt_subscription_active_until"] = fmt::format("{:%FT%TZ}", ended);
  auth({{"tokens", {{"id_token", usage_probe_jwt(lapsed)}}}});
  EXPECT_EQ(probe_openai(probes(refusing).endpoints).details->get()["days_remaining"], -1);

  const std::pair<std::string, std::string> plans[] = {{"go", "free"}, {"other", "plus"}, {"FREE", "free"}};
  for (const auto& [plan, tier] : plans) {
    auth({{"tokens", {{"id_token", usage_probe_jwt(claims(plan))}}}});
    const auto got = probe_openai(probes(refusing).endpoints);
    EXPECT_EQ(got.details->get()["subscription_tier"], tier) << plan;
    EXPECT_EQ(got.details->get()["auth_mode"], "unknown");
  }
  for (const json& tokens : {json{{"refresh_token", "r"}}, json{{"id_token", "two.parts"}}}) {
    auth({{"auth_mode", "chatgpt"}, {"tokens", tokens}});
    EXPECT_EQ(probe_openai(probes(refusing).endpoints).details->get(),
              (json{{"auth_mode", "chatgpt"}, {"note", "ChatGPT (unknown plan)"}}))
        << tokens;
  }
}

TEST(OpenAiTokens, PayloadsDecodeWithOrWithoutPaddingAndPlansMapToTiers) {
  EXPECT_EQ(decode_jwt_payload("a.b").error(), "Invalid JWT format: expected 3 parts, got 2");
  EXPECT_EQ(decode_jwt_payload("a.b.c.d").error(), "Invalid JWT format: expected 3 parts, got 4");
  EXPECT_EQ(decode_jwt_payload("h.eyJhIjoxfQ.s").value(), (json{{"a", 1}}));
  EXPECT_EQ(decode_jwt_payload("h.eyJhIjoxfQ==.s").value(), (json{{"a", 1}}));
  EXPECT_TRUE(decode_jwt_payload("h.!!!.s").error().starts_with("Base64 decode failed: "));
  EXPECT_TRUE(decode_jwt_payload("h.bm90IGpzb24.s").error().starts_with("JSON parse failed"));
  for (const char* pro : {"pro", "Team", "business", "ENTERPRISE"}) EXPECT_EQ(map_plan_to_tier(pro), "pro") << pro;
  EXPECT_EQ(plan_description("plus"), "ChatGPT Plus ($20/mo) \u2014 higher rate limits");
  EXPECT_EQ(plan_description("free"), "ChatGPT Free \u2014 limited usage");
  EXPECT_EQ(plan_description("unknown"), "ChatGPT (unknown plan)");
}

TEST_F(UsageProbeTest, CopilotAsksGhWhenItIsSignedIn) {
  EXPECT_EQ(probe_copilot().error, "GitHub CLI (gh) not installed");
  const auto runs = programs_.home() / "gh-runs";
  const auto gh = [&](const std::string& status, const std::string& api) {
    programs_.script(
        "gh", "echo \"$@\" >> '" + runs.string() + "'\ncase \"$1\" in auth) " + status + ";; api) " + api + ";; esac");
  };
  gh("exit 1", "echo '{}'");
  EXPECT_EQ(probe_copilot().error, "GitHub CLI not authenticated (run `gh auth login`)");
  std::ifstream seen(runs);
  std::string line, all;
  while (std::getline(seen, line)) all += line + ";";
  EXPECT_EQ(all, "auth status;");

  gh("exit 0", "printf '%0250d' 7 >&2; exit 1");
  EXPECT_EQ(probe_copilot().error, "Copilot API returned error: " + std::string(200, '0'));
  gh("exit 0", R"(echo '{"seat":{"plan":"business"},"n":1}')");
  EXPECT_EQ(usage_probe_text(probe_copilot()),
            R"({"provider_id":"copilot","success":true,"error":null,"utilization_pct":null,"reset_at":null,)"
            R"("details":{"seat":{"plan":"business"},"n":1},"data_source":"api_realtime"})");
  gh("exit 0", "echo 'not json'");
  const auto plain = probe_copilot();
  EXPECT_TRUE(plain.success);
  EXPECT_EQ(plain.details, std::nullopt);
}

TEST_F(UsageProbeTest, DispatchAnswersUnknownIdsAndKeepsTheOrderOfAll) {
  for (const char* id : {"gemini", "Anthropic", ""}) {
    const auto r = utils::block_on(probe_provider(UsageProbes{}, id));
    EXPECT_EQ(usage_probe_text(r), std::string(R"({"provider_id":")") + id +
                                       R"(","success":false,"error":"No probe available for provider ')" + id +
                                       R"('","utilization_pct":null,"reset_at":null,"details":null,)"
                                       R"("data_source":"local_stats"})");
  }
  // Anthropic answers last and Copilot (no gh) first.
  claude_file(wrapped());
  test::FakeHttpServer slow([](const FakeRequest&) {
    return FakeResponse{200, R"({"five_hour":{"utilization":1.0}})", "application/json",
                        std::chrono::milliseconds(400)};
  });
  const auto all = utils::block_on(probe_all(probes(slow)));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].provider_id, "anthropic");
  EXPECT_TRUE(all[0].success);
  EXPECT_EQ(all[1].provider_id, "openai");
  EXPECT_EQ(all[2].provider_id, "copilot");
}

TEST_F(OpenAiProbeTest, NoResultErrorOrLogLineHoldsAPlantedSecret) {
  const std::string id_token = usage_probe_jwt(claims("plus"));
  claude_file(wrapped());
  test::ScopedEnv key("OPENAI_API_KEY", kOpenAiKey);
  auth({{"tokens", {{"id_token", id_token}}}});
  for (int status : {200, 401, 500}) {
    test::FakeHttpServer server([&](const FakeRequest&) {
      return FakeResponse{status, std::string("{\"echo\":\"") + kClaudeToken + "\"}"};
    });
    std::string text;
    for (const auto& r : utils::block_on(probe_all(probes(server)))) text += usage_probe_text(r);
    text += log_.text();
    for (const std::string& secret : {std::string(kClaudeToken), std::string(kOpenAiKey), id_token})
      EXPECT_EQ(text.find(secret), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace zq::services::usage_probe
