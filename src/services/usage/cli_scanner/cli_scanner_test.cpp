/*
 * Runs the full scan against scripted programs and home files supplied by the fixture, then tests
 * the text helpers directly. The larger test scans twice: first with a different outcome scripted
 * for most programs, then after adding an API key and a Codex sign-in and replacing the Claude
 * credentials, to see the login states and tiers change.
 */
#include "services/usage/cli_scanner/cli_scanner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/fake_programs.h"
#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"
#include "utils/json/record.h"
#include "utils/text/base64url.h"

namespace zq::services::cli_scanner {
namespace {

using json = nlohmann::ordered_json;

class CliScannerTest : public ::testing::Test {
 protected:
  std::vector<CliScanResult> scan() {
    usage_probe::UsageProbes probes;
    // With this form the Claude credentials come from running the "security" program, which a test
    // can script like the others.
    probes.claude = usage_probe::ClaudeCredentials(usage_probe::ClaudeCredentials::Form::keychain_command);
    return utils::block_on(scan_clis(probes));
  }
  test::FakePrograms programs_;
};

TEST_F(CliScannerTest, NothingInstalledGivesSevenEmptyRowsInOrder) {
  const auto rows = scan();
  std::string text;
  // Comparing JSON text pins the field names, their order, the enum spelling and the null of
  // absent values, not just the values.
  for (const auto& r : rows) text += utils::json::to_json(r) + "\n";
  std::string expected;
  for (const auto& [provider, cli] : std::vector<std::pair<std::string, std::string>>{{"anthropic", "claude"},
                                                                                      {"cursor", "cursor"},
                                                                                      {"copilot", "gh"},
                                                                                      {"openai", "codex"},
                                                                                      {"google", "gemini"},
                                                                                      {"amazon_q", "q"},
                                                                                      {"windsurf", "windsurf"}})
    expected += R"({"provider_id":")" + provider + R"(","cli_name":")" + cli +
                R"(","installed":false,"version":null,"login_status":"unknown","suggested_plan_tier":null})" + "\n";
  EXPECT_EQ(text, expected);
}

TEST_F(CliScannerTest, VersionsLoginStatesAndPlanTiers) {
  // The version must come from the first line alone, and the exit code 1 of "auth" must read as
  // not signed in, not as unknown.
  programs_.script("gh",
                   "case \"$1\" in --version) printf 'gh version 2.62.0 (2024-11-14)\\nhttps://x\\n';; "
                   "auth) exit 1;; esac");
  programs_.script("codex", "printf '1.0.0\\r\\nmore'");
  // A failing version command must leave the program installed without a version; the login still
  // follows from .claude.json below.
  programs_.script("claude", "echo 'broken' >&2; exit 3");
  programs_.script("cursor", "exit 2");
  // Succeeds without printing anything, so the version must be absent, not an empty string.
  programs_.script("gemini", "true");
  programs_.script("windsurf", "echo 'Windsurf v2.0'");
  // "Max" is lower-cased and "x_5x" contains "5x", which together give "max_5x" for the claude
  // row.
  programs_.script("security",
                   R"(echo '{"claudeAiOauth":{"accessToken":"t","subscriptionType":"Max","rateLimitTier":"x_5x"}}')");
  programs_.home_file(".claude.json", "{}");
  programs_.home_file(".gemini/oauth_creds.json", "{}");
  test::LogCapture log;
  const auto rows = scan();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (CliScanResult{"anthropic", "claude", true, std::nullopt, CliLoginStatus::logged_in, "max_5x"}));
  EXPECT_EQ(rows[1], (CliScanResult{"cursor", "cursor", true, std::nullopt, CliLoginStatus::not_logged_in, "pro"}));
  EXPECT_EQ(rows[2], (CliScanResult{"copilot", "gh", true, "2.62.0", CliLoginStatus::not_logged_in, "pro"}));
  // Neither the key nor a .codex directory is there yet, so codex is not signed in and keeps its
  // default tier, "plus".
  EXPECT_EQ(rows[3], (CliScanResult{"openai", "codex", true, "1.0.0", CliLoginStatus::not_logged_in, "plus"}));
  EXPECT_EQ(rows[4], (CliScanResult{"google", "gemini", true, std::nullopt, CliLoginStatus::logged_in, "free"}));
  // No script was made for q, so its row ends right after the program lookup.
  EXPECT_EQ(rows[5].installed, false);
  EXPECT_EQ(rows[6], (CliScanResult{"windsurf", "windsurf", true, "Windsurf v2.0", CliLoginStatus::unknown, "free"}));
  // The access token in the scripted credentials is "t"; finding it quoted in the log would mean
  // the secret's text had been logged.
  EXPECT_EQ(log.text().find("\"t\""), std::string::npos);

  // An empty key counts as signed in, and Codex's sign-in names the plan.
  test::ScopedEnv key("OPENAI_API_KEY", "");
  // The scan uses default probes, so this outer key has to equal their default openai_auth_claim
  // for the plan to be found.
  const std::string payload = json{{"https://api.openai.com/auth", {{"chatgpt_plan_type", "pro"}}}}.dump();
  // The token has a JWT's three dot-separated parts, but just the middle one is encoded: the plan
  // must be readable from the payload alone.
  programs_.home_file(
      ".codex/auth.json",
      json{{"tokens",
            {{"id_token",
              "h." + utils::base64url_encode({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}) +
                  ".s"}}}}
          .dump());
  // Replaces the earlier script. Without a rate limit tier "max" becomes "max_20x", so the second
  // scan must have read the credentials afresh.
  programs_.script("security", R"(echo '{"claudeAiOauth":{"subscriptionType":"max"}}')");
  const auto again = scan();
  EXPECT_EQ(again[3].login_status, CliLoginStatus::logged_in);
  EXPECT_EQ(again[3].suggested_plan_tier, "pro");
  EXPECT_EQ(again[0].suggested_plan_tier, "max_20x");
}

TEST(CliScanner, VersionsAndSubscriptionsAreReadAsListed) {
  EXPECT_EQ(extract_version("tool 1.2.3 (build 7)"), "1.2.3");
  EXPECT_EQ(extract_version("v2.0"), "v2.0");
  // The piece "(2.1.0)," loses one character in front and two behind before it is tested for a
  // digit and a dot.
  EXPECT_EQ(extract_version("release (2.1.0),"), "2.1.0");
  EXPECT_EQ(extract_version("no digits here"), "no digits here");
  EXPECT_EQ(map_anthropic_subscription("MAX", "tier_5x"), "max_5x");
  EXPECT_EQ(map_anthropic_subscription("max", "tier_5X"), "max_20x");
  EXPECT_EQ(map_anthropic_subscription("Team", std::nullopt), "team");
  EXPECT_EQ(map_anthropic_subscription("", std::nullopt), "");
  EXPECT_EQ(map_anthropic_subscription("Enterprise", std::nullopt), "enterprise");
}

}  // namespace
}  // namespace zq::services::cli_scanner
