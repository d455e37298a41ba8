#include <gtest/gtest.h>

#include "remote_records/oauth.h"
#include "remote_records/relay_cases.h"

namespace zq::remote_records {
namespace {

using test::relay;

TEST(OAuthRecords, HandOffAndTokenRenewal) {
  const test::RelayCase cases[] = {
      {"the hand-off's answer", relay<HandoffInitResponse>,
       std::string(R"({"authorize_url":"https://x/a?b=1","handoff_id":")") + std::string(test::kUuid1) + R"("})",
       std::string(R"({"handoff_id":")") + std::string(test::kUuid1) + R"(","authorize_url":"https://x/a?b=1"})"},
      {"a hand-off id that is no UUID", relay<HandoffInitResponse>,
       R"({"handoff_id":"h-1","authorize_url":"https://x"})",
       "error: handoff_id: invalid value: string \"h-1\", expected a UUID"},
      {"a redeemed hand-off needs both tokens", relay<HandoffRedeemResponse>, R"({"access_token":"a"})",
       "error: missing field `refresh_token`"},
      {"a renewal's third key is ignored", relay<TokenRefreshResponse>,
       R"({"access_token":"a","refresh_token":"r","expires_in":3600})", R"({"access_token":"a","refresh_token":"r"})"},
      {"a renewal needs both tokens", relay<TokenRefreshResponse>, R"({"refresh_token":"r"})",
       "error: missing field `access_token`"},
      {"a short positional renewal", relay<TokenRefreshResponse>, R"(["a"])",
       "error: invalid length 1, expected struct TokenRefreshResponse with 2 elements"},
  };
  for (const auto& c : cases) test::check(c);

  const auto id = *utils::Uuid::parse(test::kUuid1);
  EXPECT_EQ(utils::json::to_json(HandoffInitRequest{"github", "http://127.0.0.1:3000/done", "ab12"}),
            R"({"provider":"github","return_to":"http://127.0.0.1:3000/done","app_challenge":"ab12"})");
  EXPECT_EQ(utils::json::to_json(HandoffRedeemRequest{id, "code", "verifier"}),
            std::string(R"({"handoff_id":")") + std::string(test::kUuid1) +
                R"(","app_code":"code","app_verifier":"verifier"})");
  EXPECT_EQ(utils::json::to_json(TokenRefreshRequest{"r\"1"}), R"({"refresh_token":"r\"1"})");
}

}  // namespace
}  // namespace zq::remote_records
