/*
 * Checks the range of the computed delays and drives the retry loop with an operation that fails
 * every time, counting attempts and warnings. Log capture starts before the loop runs, so it sees
 * each warning.
 */
#include "services/attempts/git_host/retry.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "utils/async/runtime.h"

namespace zq::services::git_host {
namespace {

using K = GitHostError::Kind;

TEST(RetryPolicy, DelaysDoubleWithJitterBelowTwiceTheBase) {
  // The two fractions stand for the ends of the jitter range: for retry 2 they give 4 s and
  // 7.999996 s, inside [4, 8).
  for (double fraction : {0.0, 0.999999}) {
    RetryPolicy policy;
    policy.random_fraction = [fraction] { return fraction; };
    const std::pair<double, double> bounds[] = {{1, 2}, {2, 4}, {4, 8}};
    for (int retry = 0; retry < 3; ++retry) {
      const double d = policy.delay_before(retry).count();
      EXPECT_GE(d, bounds[retry].first);
      EXPECT_LT(d, bounds[retry].second);
    }
  }
}

// Runs an operation that fails with `error` every time; answers the attempts made.
int attempts_until_given_up(const GitHostError& error) {
  RetryPolicy policy;
  // A millisecond base keeps the real timer waits short.
  policy.base_delay = Seconds(0.001);
  policy.random_fraction = [] { return 0.0; };
  int attempts = 0;
  auto result = utils::block_on(with_retry<int>(policy, "GitHub", [&]() -> boost::asio::awaitable<HostResult<int>> {
    ++attempts;
    co_return std::unexpected(error);
  }));
  EXPECT_EQ(result, std::unexpected(error));
  return attempts;
}

TEST(Retry, RetryableFailuresAreTriedFourTimesWithAWarningBeforeEachWait) {
  test::LogCapture log;
  EXPECT_EQ(attempts_until_given_up(GitHostError(K::PullRequest, "boom")), 4);
  // The waits of 1, 2 and 4 ms all print as 0.00 with two decimals, so the three warnings are
  // identical and can be counted together.
  EXPECT_EQ(log.count("GitHub API call failed, retrying after 0.00s: Pull request error: boom"), 3);
}

TEST(Retry, AuthFailuresEndAtOnce) {
  test::LogCapture log;
  EXPECT_EQ(attempts_until_given_up(GitHostError(K::AuthFailed, "no")), 1);
  EXPECT_EQ(log.count("retrying"), 0);
}

}  // namespace
}  // namespace zq::services::git_host
