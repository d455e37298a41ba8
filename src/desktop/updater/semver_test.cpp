/*
 * Pins down the ordering of versions, the dropping of leading "v" characters, the printed form and
 * the texts that parsing must refuse.
 */
#include "desktop/updater/semver.h"

#include <gtest/gtest.h>

namespace zq::desktop::updater {
namespace {

TEST(SemVer, OrdersReleasesAsManifestsNeed) {
  // Each line: a < b.
  const std::pair<const char*, const char*> ordered[] = {
      {"1.3.9", "1.4.0"},           {"1.4.0-beta.1", "1.4.0"},   {"1.4.0-alpha", "1.4.0-alpha.1"},
      {"1.4.0-alpha.1", "1.4.0-beta"}, {"1.4.0-beta.2", "1.4.0-beta.11"}, {"1.4.0-1", "1.4.0-alpha"},
      {"1.4.0", "1.4.0+build.1"},   {"1.9.9", "1.10.0"},         {"0.9.0", "v1.0.0"},
  };
  for (const auto& [a, b] : ordered) {
    auto lower = SemVer::parse(a), higher = SemVer::parse(b);
    // Both must have parsed before they are dereferenced in the comparisons below.
    ASSERT_TRUE(lower && higher) << a << " " << b;
    EXPECT_LT(*lower, *higher) << a << " < " << b;
    EXPECT_GT(*higher, *lower) << b << " > " << a;
  }
  // Equality is defined through the ordering, so these also check that equal versions compare as
  // neither less nor greater.
  EXPECT_EQ(*SemVer::parse("v1.4.0"), *SemVer::parse("1.4.0"));
  EXPECT_EQ(*SemVer::parse("vv1.4.0"), *SemVer::parse("1.4.0"));
  EXPECT_EQ(SemVer::parse("v1.4.0-rc.1+sha.5")->to_string(), "1.4.0-rc.1+sha.5");
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // The list reaches the different refusals: too few or too many numbers, leading zeros, empty
  // identifiers, and characters outside the permitted set.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
                          "x1.2.3", "1.2.3-a_b"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

}  // namespace
}  // namespace zq::desktop::updater
