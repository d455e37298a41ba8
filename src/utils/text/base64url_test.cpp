#include "utils/text/base64url.h"

#include <gtest/gtest.h>

namespace zq::utils {

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Base64Url, EncodesWithUrlAlphabetWithoutPaddingAndRoundTrips) {
  struct Case {
    std::string_view plain, encoded;
  } cases[] = {{"", ""},       {"f", "Zg"},         {"fo", "Zm8"},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff\xbf", "-_-_"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base64url_encode(bytes_of(plain)), encoded);
    EXPECT_EQ(base64url_decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64Url, DecodeRefusesPaddingForeignCharactersImpossibleLengthsAndTrailingBits) {
  for (std::string_view bad : {"Zg==", "Zg=", "Zm9v+A", "Zm9v/A", "Z", "Zm9vY", "Zh", "Zm9", "Zm a"})
    EXPECT_FALSE(base64url_decode(bad)) << bad;
  EXPECT_TRUE(base64url_decode("Zm8"));
}

TEST(Base64, StandardFormPadsAndRoundTripsEveryByte) {
  struct Case {
    std::string_view plain, encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"ls\n", "bHMK"},     {"\xfb\xff\xbf", "+/+/"},
               {std::string_view("\0\x01", 2), "AAE="}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), std::string(plain)) << encoded;
  }
}

TEST(Base64, DecodeRefusesMissingOrInnerPaddingForeignCharactersAndTrailingBits) {
  for (std::string_view bad : {"Zg", "Zg=", "Zm8", "Zg===", "Z===", "Zg==Zg==", "Zm=v", "-_-_", "Zh==", "Zm9=", "Zm a",
                               "!!!!"})
    EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace zq::utils
