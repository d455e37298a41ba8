/*
 * Checks the expiry rule at its exact boundary, the reading of the expiry from an access token,
 * and both directions of the stored file form. Refused texts are compared by message, which must
 * also not repeat any of the token.
 */
#include "services/remote/auth/credentials.h"

#include <gtest/gtest.h>

#include "utils/text/base64url.h"

namespace zq::services::auth {
namespace {

using namespace std::chrono_literals;

TEST(Credentials, ExpiresSoonAtOrAfterTheExpiry) {
  // A fixed instant passed to `expires_soon_at` keeps the boundary rows independent of the clock.
  const std::chrono::sys_seconds expiry{std::chrono::seconds(1'800'000'000)};
  const Credentials signed_in{"r", "a", expiry};
  EXPECT_TRUE(signed_in.expires_soon_at(expiry - 20s, 20s)) << "now + margin equal to the expiry";
  EXPECT_FALSE(signed_in.expires_soon_at(expiry - 21s, 20s));
  EXPECT_TRUE(signed_in.expires_soon_at(expiry + 1s, 0s));
  // The hugely negative margin would make any real expiry look far off, so only the missing field
  // can give true here.
  for (const Credentials& partial : {Credentials{"r", std::nullopt, std::nullopt}, Credentials{"r", "a", std::nullopt}})
    EXPECT_TRUE(partial.expires_soon(-1000000h)) << "without token or expiry any margin expires";
}

// The encoder takes bytes, so the characters are viewed as such; the span covers exactly the text,
// without a terminator.
std::string credentials_b64(std::string_view s) {
  return utils::base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(Credentials, FromTokensReadsTheExpiryClaim) {
  // Three segments joined by dots, as in a JWT, with `exp` as the payload's only claim.
  const std::string access =
      credentials_b64(R"({"alg":"HS256"})") + "." + credentials_b64(R"({"exp":1800000000})") + ".c2ln";
  auto c = Credentials::from_tokens(access, "refresh");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->expires_at, std::chrono::sys_seconds{std::chrono::seconds(1'800'000'000)});
  EXPECT_EQ(c->refresh_token, "refresh");
  EXPECT_FALSE(Credentials::from_tokens("not-a-token", "refresh"));
}

TEST(StoredCredentials, ReadsTheObjectOrTheOneElementArray) {
  struct Case {
    std::string_view text;
    std::optional<std::string> token;
    std::string error;
  };
  // A row with a token expects success and leaves `error` empty; a row without one expects exactly
  // that message. An array of two elements and a bare string share the message for a wrong shape.
  const Case cases[] = {
      {R"({"refresh_token":"t"})", "t", ""},
      {R"({"extra":1,"refresh_token":"t","access_token":"a"})", "t", ""},
      {R"(["t"])", "t", ""},
      {R"({"extra":1})", std::nullopt, "missing field `refresh_token`"},
      {R"({"refresh_token":"t","refresh_token":"u"})", std::nullopt, "duplicate field `refresh_token`"},
      {R"({"refresh_token":5})", std::nullopt, "`refresh_token` is not a string"},
      {R"(["t","u"])", std::nullopt, "expected an object with `refresh_token`"},
      {R"("secret-token")", std::nullopt, "expected an object with `refresh_token`"},
      {"{\"refresh_token\":\"secret-token", std::nullopt, "not valid JSON"},
  };
  for (const auto& c : cases) {
    auto read = StoredCredentials::parse(c.text);
    if (c.token) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(read->refresh_token, *c.token);
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message(), c.error);
      // Two of the refused texts contain "secret-token", one as a bare string and one cut off in
      // the middle, so a message quoting its input would be caught here.
      EXPECT_EQ(read.error().message().find("secret"), std::string::npos);
    }
  }
}

TEST(StoredCredentials, WritesTwoSpaceIndentWithoutTrailingLineBreak) {
  // The token a"b must come out with its quote escaped.
  EXPECT_EQ(StoredCredentials{"a\"b"}.to_file_text(), "{\n  \"refresh_token\": \"a\\\"b\"\n}");
}

}  // namespace
}  // namespace zq::services::auth
