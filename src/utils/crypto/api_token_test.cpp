#include "utils/crypto/api_token.h"

#include <gtest/gtest.h>

#include "utils/process/env.h"

namespace zq::utils {
namespace {

// The window's GUI thread reads the environment without the process's lock,
// so the token made while it runs must never be written there.
TEST(ApiToken, ARenewedTokenIsServedWithoutTouchingTheEnvironment) {
  const auto before = env::get(kApiTokenVar);
  const auto renewed = renew_api_token();
  EXPECT_EQ(renewed.size(), 43u);
  EXPECT_EQ(api_token(), renewed);
  EXPECT_EQ(env::get(kApiTokenVar), before);
  EXPECT_NE(renew_api_token(), renewed);
}

}  // namespace
}  // namespace zq::utils
