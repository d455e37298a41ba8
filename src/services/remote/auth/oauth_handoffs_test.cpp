/*
 * Walks one id through insert, take and give back, first with the default lifetime and then with a
 * zero one.
 */
#include "services/remote/auth/oauth_handoffs.h"

#include <gtest/gtest.h>

namespace zq::services::auth {
namespace {

using namespace std::chrono_literals;

TEST(OAuthHandoffs, APendingSignInExpiresAndOneTakenBackWaitsAgain) {
  const auto id = utils::Uuid::new_v4();
  OAuthHandoffs lasting;
  lasting.insert(id, {.provider = "github", .app_verifier = "v"});
  auto taken = lasting.take(id);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(lasting.take(id)) << "taken once";
  lasting.give_back(id, std::move(*taken));
  ASSERT_TRUE(lasting.take(id));

  // Past its lifetime a sign-in is gone, and is not given back.
  OAuthHandoffs expired(0ms);
  // Expiry compares with `>=`, so a lifetime of 0 ms is over at age 0 and the test needs no sleep.
  expired.insert(id, {.provider = "github", .app_verifier = "v"});
  EXPECT_FALSE(expired.take(id));
  expired.give_back(id, {.provider = "github", .app_verifier = "v"});
  EXPECT_FALSE(expired.take(id));
}

}  // namespace
}  // namespace zq::services::auth
