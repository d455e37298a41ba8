/*
 * Feeds hand-built tokens to both extract functions and checks the value, the error kind or the
 * exact error text. The token helper encodes header and payload but appends the signature as
 * given, so a test can spoil one part and leave the rest well formed. Subject and expiry each have
 * a test for accepted values and one for claim errors; a last test gathers broken tokens that must
 * end as Decode errors.
 */
#include "utils/crypto/jwt.h"

#include <gtest/gtest.h>

#include "utils/text/base64url.h"

namespace zq::utils {

namespace {

std::string b64(std::string_view s) {
  // base64url_encode is given bytes, hence the view of the characters as std::uint8_t.
  return base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::string token(std::string_view payload, std::string_view signature = "c2ln",
                  std::string_view header = R"({"alg":"HS256","typ":"JWT"})") {
  return b64(header) + "." + b64(payload) + "." + std::string(signature);
}

constexpr const char* kId = "0b1e6a3c-2f4d-4e5a-9b6c-7d8e9f0a1b2c";

}  // namespace

TEST(TokenClaims, SubjectAcceptsEveryStandardUuidFormWhateverTheSignature) {
  // Parsed from the hyphenated form; the other spellings must give an equal value.
  auto expected = *Uuid::parse(kId);
  for (std::string sub : {std::string(kId), expected.to_simple_string(), "{" + std::string(kId) + "}",
                          "urn:uuid:" + std::string(kId), std::string("0B1E6A3C-2F4D-4E5A-9B6C-7D8E9F0A1B2C")}) {
    // An empty signature leaves a trailing dot, and the split needs just that dot, not text after
    // it.
    for (std::string_view sig : {"", "not-a-real-signature"}) {
      // `exp` and the array `extra` are fields SubClaim does not list, and they must not disturb
      // the read.
      auto id = extract_subject(token(R"({"sub":")" + sub + R"(","exp":1,"extra":[1]})", sig));
      ASSERT_TRUE(id) << sub << ": " << id.error().message();
      EXPECT_EQ(*id, expected);
    }
  }
}

// An absent `sub` and a null one share a message; a number fails earlier, while the payload is
// parsed, so its text has the decode prefix.
TEST(TokenClaims, SubjectErrorsCarryTheirTexts) {
  struct Case {
    std::string token;
    std::string message;
  } cases[] = {
      {token(R"({"sub":"alice"})"), "invalid `sub` value: alice"},
      {token(R"({"exp":5})"), "missing `sub` claim in token"},
      {token(R"({"sub":null})"), "missing `sub` claim in token"},
      {token(R"({"sub":42})"),
       "failed to decode JWT: invalid token payload: sub: invalid type: integer `42`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = extract_subject(c.token);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Zero and negative values must come through as they are, -86400 being one day before the epoch.
TEST(TokenClaims, ExpirationIsReadWithoutRejectingExpiredOrPre1970Tokens) {
  using std::chrono::seconds;
  using std::chrono::sys_seconds;
  struct Case {
    const char* payload;
    sys_seconds expected;
  } cases[] = {
      {R"({"exp":0})", sys_seconds{}},
      {R"({"exp":1700000000,"sub":"x"})", sys_seconds{seconds{1700000000}}},
      {R"({"exp":-86400})", sys_seconds{seconds{-86400}}},
  };
  for (const auto& c : cases) {
    auto r = extract_expiration(token(c.payload));
    ASSERT_TRUE(r) << c.payload << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

// Both out-of-range numbers still fit std::int64_t, so they parse and then fail the range check
// instead of the JSON read.
TEST(TokenClaims, ExpirationErrorsCarryTheirTexts) {
  struct Case {
    std::string token;
    std::string message;
  } cases[] = {
      {token(R"({"exp":null})"), "missing `exp` claim in token"},
      {token(R"({})"), "missing `exp` claim in token"},
      {token(R"({"exp":9223372036854775807})"), "invalid `exp` value `9223372036854775807`"},
      {token(R"({"exp":-9000000000000000})"), "invalid `exp` value `-9000000000000000`"},
  };
  for (const auto& c : cases) {
    auto r = extract_expiration(c.token);
    ASSERT_FALSE(r) << c.token;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Right at the edges of the representable range.
  EXPECT_TRUE(extract_expiration(token(R"({"exp":8210298412799})")));
  // One second past the last accepted value.
  EXPECT_FALSE(extract_expiration(token(R"({"exp":8210298412800})")));
}

TEST(TokenClaims, MalformedTokensAreDecodeErrors) {
  // The single dot is taken as the one before the signature, so what remains is the header alone
  // and the payload is reported missing.
  const std::string two_parts = b64(R"({"alg":"HS256"})") + "." + b64(R"({"exp":1})");
  const std::string cases[] = {
      two_parts,
      "",
      token(R"({"exp":1.5})"),
      token(R"({"exp":"1"})"),
      token(R"([1])"),
      token(R"({"exp":1,"exp":2})"),
      token(R"({"exp":1})", "sig", R"({"typ":"JWT"})"),
      token(R"({"exp":1})", "sig", R"({"alg":"none"})"),
      token(R"({"exp":1})", "sig", "not json"),
      b64(R"({"alg":"HS256"})") + ".e30=.sig",
      b64(R"({"alg":"HS256"})") + "." + b64(R"({"exp":1})") + ".x.y",
  };
  for (const auto& t : cases) {
    auto r = extract_expiration(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error().kind, TokenClaimsError::Kind::Decode) << t;
    EXPECT_TRUE(r.error().message().starts_with("failed to decode JWT: ")) << r.error().message();
  }
}

}  // namespace zq::utils
