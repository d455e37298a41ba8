#include "utils/text/percent_encoding.h"

#include <gtest/gtest.h>

#include <set>

#include "utils/crypto/random_secret.h"

namespace zq::utils {

TEST(PercentEncoding, KeepsOneSegmentAndEncodesQueryValues) {
  const std::pair<const char*, const char*> segments[] = {
      {"ses_01HZ-abc_9x~", "ses_01HZ-abc_9x~"},
      {"v1.2", "v1%2E2"},
      {"a/b", "a%2Fb"},
      {"x?y#z", "x%3Fy%23z"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a..b", "a%2E%2Eb"},
      {"50%", "50%25"},
      {"é", "%C3%A9"},
  };
  for (const auto& [in, out] : segments) EXPECT_EQ(encode_path_segment(in), out) << in;
  EXPECT_EQ(encode_query_component("/tmp/a b&c#d=e+f"), "%2Ftmp%2Fa%20b%26c%23d%3De%2Bf");
  EXPECT_EQ(encode_form({{"directory", "/w s.d"}, {"k&", "v~*"}}), "directory=%2Fw+s.d&k%26=v%7E*");
  EXPECT_EQ(encode_form({}), "");
}

TEST(RandomSecret, LettersAndDigitsOfTheAskedLengthAndEveryOneReachable) {
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const auto secret = random_alphanumeric(32);
    ASSERT_EQ(secret.size(), 32u);
    for (char c : secret) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << secret;
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_NE(random_alphanumeric(32), random_alphanumeric(32));
}

}  // namespace zq::utils
