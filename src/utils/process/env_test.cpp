/*
 * Exercises the environment helpers against the real process environment: a set, read, listed and
 * removed variable, the names and values refused with an exception, and a listing taken while
 * another thread writes. The tests that change a variable hold a guard for its name first.
 */
#include "utils/process/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zq::utils::env {
namespace {

TEST(Env, SetGetUnsetAndSnapshotAgree) {
  test::ScopedEnv guard("ZQ_ENV_TEST", nullptr);
  EXPECT_EQ(get("ZQ_ENV_TEST"), std::nullopt);
  set("ZQ_ENV_TEST", "a=b c");
  EXPECT_EQ(get("ZQ_ENV_TEST"), "a=b c");
  auto snap = snapshot();
  // A listing entry is NAME=value, so a value may itself contain '='.
  EXPECT_NE(std::find(snap.begin(), snap.end(), "ZQ_ENV_TEST=a=b c"), snap.end());
  set("ZQ_ENV_TEST", "");
  // An empty value still counts as set; only unset brings back nullopt.
  EXPECT_EQ(get("ZQ_ENV_TEST"), "");
  unset("ZQ_ENV_TEST");
  EXPECT_EQ(get("ZQ_ENV_TEST"), std::nullopt);
}

TEST(Env, RefusesNamesTheEnvironmentCannotHold) {
  EXPECT_THROW(set("", "x"), std::invalid_argument);
  EXPECT_THROW(set("A=B", "x"), std::invalid_argument);
  // The explicit length 3 keeps the NUL inside the view; a plain literal would stop at "x".
  EXPECT_THROW(set("A", std::string_view("x\0y", 3)), std::invalid_argument);
  EXPECT_THROW(unset("A=B"), std::invalid_argument);
}

// A snapshot taken while another thread rewrites a variable sees one whole
// value, never a torn or missing one.
TEST(Env, SnapshotDuringWritesSeesWholeValues) {
  test::ScopedEnv guard("ZQ_ENV_RACE", "old");
  // Declared after the guard, so the jthread is stopped and joined before the guard is destroyed.
  std::jthread writer([](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i)
      set("ZQ_ENV_RACE", i % 2 ? std::string(200, 'x') : std::string("old"));
  });
  for (int i = 0; i < 2000; ++i) {
    auto snap = snapshot();
    auto hit = std::find_if(snap.begin(), snap.end(),
                            [](const std::string& e) { return e.starts_with("ZQ_ENV_RACE="); });
    // ASSERT rather than EXPECT, since the next line dereferences the hit.
    ASSERT_NE(hit, snap.end());
    EXPECT_TRUE(*hit == "ZQ_ENV_RACE=old" || *hit == "ZQ_ENV_RACE=" + std::string(200, 'x'));
  }
}

}  // namespace
}  // namespace zq::utils::env
