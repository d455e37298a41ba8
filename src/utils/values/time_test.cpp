/*
 * Parses text and formats the result, so that a table row covers reader and writer together. Other
 * tests cover malformed text, text without a zone, and times on either side of the first and last
 * nanosecond that fit.
 */
#include "utils/values/time.h"

#include <gtest/gtest.h>

namespace zq::utils {

// Seven fraction digits need the nine-digit form, and 23:30 at -04:00 moves into the next day.
TEST(Time, WritesTheShortestExactFraction) {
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
  // One fraction digit comes back as three, since the writer emits digits in groups of three.
  auto t = parse_timestamp("2026-03-04 05:06:07.5");
  EXPECT_EQ(format_rfc3339_offset(*t), "2026-03-04T05:06:07.500+00:00");
}

// The faults include a month 13, a 30 February, an hour 24, a dot with no digits after it and an
// offset without its colon.
TEST(Time, RejectsMalformedText) {
  for (const char* bad : {"", "2026-01-02", "2026-13-02 00:00:00", "2026-02-30 00:00:00",
                          "2026-01-02 24:00:00", "2026-01-02 03:04:05.", "2026-01-02 03:04:05Q",
                          "2026-01-02 03:04:05+0200"})
    EXPECT_FALSE(parse_timestamp(bad)) << bad;
}

TEST(Time, Rfc3339ReaderNeedsTheZone) {
  for (const char* zoneless : {"2026-01-02 03:04:05", "2026-01-02T03:04:05", "2026-01-02T03:04:05.5"}) {
    EXPECT_TRUE(parse_timestamp(zoneless)) << zoneless;
    EXPECT_FALSE(parse_rfc3339(zoneless)) << zoneless;
  }
  EXPECT_EQ(parse_rfc3339("2026-01-02T05:04:05+02:00"), parse_timestamp("2026-01-02T03:04:05Z"));
  // Requiring the zone does not tighten the rest: a space separator and a lower-case "z" still
  // pass.
  EXPECT_TRUE(parse_rfc3339("2026-01-02 03:04:05.5z"));
}

// Nanoseconds since 1970 hold 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z: a time past either end is refused, not wrapped.
TEST(Time, RefusesTimesPastWhatNanosecondsHold) {
  // The limit applies after the offset is taken off. 01:47:16+02:00 on 12 April looks too late but
  // is 23:47:16 UTC on the 11th and fits; 22:47:17-01:00 looks early enough but is 23:47:17 UTC
  // and does not.
  struct Case {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807Z"},
      {"2262-04-12T01:47:16+02:00", "2262-04-11T23:47:16Z"},
      {"1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z"},
      {"2262-04-11T23:47:16.854775808Z", nullptr},
      {"2262-04-11T23:47:17Z", nullptr},
      {"2262-04-11T22:47:17-01:00", nullptr},
      {"1677-09-21T00:12:43.145224191Z", nullptr},
      {"9999-12-31T23:59:59Z", nullptr},
      {"0000-01-01 00:00:00", nullptr},
  };
  for (const auto& c : cases) {
    const auto t = parse_timestamp(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(t) << c.in;
    } else {
      ASSERT_TRUE(t) << c.in;
      EXPECT_EQ(format_rfc3339(*t), c.out) << c.in;
    }
  }
}

}  // namespace zq::utils
