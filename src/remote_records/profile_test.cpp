#include <gtest/gtest.h>

#include "remote_records/profile.h"
#include "remote_records/relay_cases.h"

namespace zq::remote_records {
namespace {

using test::relay;

const std::string kProfileUser = std::string(R"("user_id":")") + std::string(test::kUuid1) + R"(")";
const std::string kProfile = "{" + kProfileUser + R"(,"username":null,"email":"a@b.c","providers":[]})";

TEST(ProfileRecords, RelayedAndReportedAsSignInState) {
  const test::RelayCase cases[] = {
      {"a profile without a user name or providers", relay<ProfileResponse>,
       "{" + kProfileUser + R"(,"email":"a@b.c","providers":[]})", kProfile},
      {"a profile needs its providers", relay<ProfileResponse>, "{" + kProfileUser + R"(,"email":"a@b.c"})",
       "error: missing field `providers`"},
      {"a provider with only its name", relay<ProviderProfile>, R"({"provider":"github"})",
       R"({"provider":"github","username":null,"display_name":null,"email":null,"avatar_url":null})"},
      {"a whole positional provider", relay<ProviderProfile>, R"(["github",null,null,"a@b.c",null])",
       R"({"provider":"github","username":null,"display_name":null,"email":"a@b.c","avatar_url":null})"},
      {"a short positional provider", relay<ProviderProfile>, R"(["github"])",
       "error: invalid length 1, expected struct ProviderProfile with 5 elements"},
  };
  for (const auto& c : cases) test::check(c);

  const auto profile = *utils::json::from_json<ProfileResponse>(kProfile);
  EXPECT_EQ(utils::json::to_json(StatusResponse{}), R"({"logged_in":false})");
  EXPECT_EQ(utils::json::to_json(StatusResponse{true, profile, std::nullopt}),
            R"({"logged_in":true,"profile":)" + kProfile + "}");
  EXPECT_EQ(utils::json::to_json(StatusResponse{true, profile, false}),
            R"({"logged_in":true,"profile":)" + kProfile + R"(,"degraded":false})");
  EXPECT_EQ(utils::json::to_json(LoginStatus{LoginStatus::LoggedOut{}}), R"({"status":"loggedout"})");
  EXPECT_EQ(utils::json::to_json(LoginStatus{LoginStatus::LoggedIn{profile}}),
            R"({"status":"loggedin","profile":)" + kProfile + "}");
}

}  // namespace
}  // namespace zq::remote_records
