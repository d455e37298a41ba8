/*
 * Checks the parser and the formatters together: text is parsed and written back, so one case
 * covers both directions, and malformed text must be refused.
 */
#include "utils/time.h"

#include <gtest/gtest.h>

namespace zq::utils {

TEST(Time, WritesTheShortestExactFraction) {
  // Fractions are padded to 3, 6 or 9 digits, and zero fractions vanish. In the last case 23:30 at
  // -04:00 is four hours later in UTC, which moves the date on.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-01-02 03:04:05", "2026-01-02T03:04:05Z"},
      {"2026-01-02 03:04:05.000", "2026-01-02T03:04:05Z"},
      {"2026-01-02 03:04:05.120", "2026-01-02T03:04:05.120Z"},
      {"2026-01-02T03:04:05.000001Z", "2026-01-02T03:04:05.000001Z"},
      {"2026-01-02T03:04:05.000000001Z", "2026-01-02T03:04:05.000000001Z"},
      {"2026-01-02T03:04:05.1234567Z", "2026-01-02T03:04:05.123456700Z"},
      {"2026-01-02T05:04:05+02:00", "2026-01-02T03:04:05Z"},
      {"2026-01-01T23:30:00-04:00", "2026-01-02T03:30:00Z"},
  };
  for (const auto& c : cases) {
    auto t = parse_timestamp(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
  }
}

TEST(Time, OffsetFormForSqlBinding) {
  auto t = parse_timestamp("2026-03-04 05:06:07.5");
  EXPECT_EQ(format_rfc3339_offset(*t), "2026-03-04T05:06:07.500+00:00");
}

TEST(Time, RejectsMalformedText) {
  // "05." lacks a digit after the point, and "+0200" lacks the colon that an offset needs.
  for (const char* bad : {"", "2026-01-02", "2026-13-02 00:00:00", "2026-02-30 00:00:00",
                          "2026-01-02 24:00:00", "2026-01-02 03:04:05.", "2026-01-02 03:04:05Q",
                          "2026-01-02 03:04:05+0200"})
    EXPECT_FALSE(parse_timestamp(bad)) << bad;
}

}  // namespace zq::utils
