/*
 * Checks the next due time for each schedule kind through a table of fixed base times, then the
 * seven-field cron parser directly. No clock or database is involved, so each expected time can be
 * worked out by hand from its row.
 */
#include "services/planning/cron/next_run.h"

#include <gtest/gtest.h>

#include "services/planning/cron/cron_expression.h"

namespace zq::services::cron {
namespace {

// For literals known to be readable; the result is dereferenced unchecked.
utils::Timestamp next_run_time(std::string_view text) { return *utils::parse_timestamp(text); }

// Some rows pin down cron rules that are easy to get wrong. Day of month and day of week must both
// match, so "0 0 29 2 MON" waits until 2044 for a 29 February that is a Monday. "5/20" means
// minutes 5, 25 and 45, so 10:46 leads to 11:05. "10-20/5" means hours 10, 15 and 20, and as 10:00
// is not later than itself, 15:00 is next. Days of the week run from 1 to 7, so 0 does not parse.
TEST(ComputeNextRun, FollowsEachKindAndGivesNoneForWhatDoesNotRead) {
  struct Case {
    const char* kind;
    const char* value;
    const char* base;
    const char* next;  // empty: none
  } cases[] = {
      // every: the tick time plus N seconds.
      {"every", "60", "2026-03-04T10:00:00Z", "2026-03-04T10:01:00Z"},
      {"every", "+60", "2026-03-04T10:00:00.25Z", "2026-03-04T10:01:00.250Z"},
      {"every", "0", "2026-03-04T10:00:00Z", ""},
      {"every", "-5", "2026-03-04T10:00:00Z", ""},
      {"every", "abc", "2026-03-04T10:00:00Z", ""},
      {"every", "+", "2026-03-04T10:00:00Z", ""},
      {"every", "++5", "2026-03-04T10:00:00Z", ""},
      {"every", " 5", "2026-03-04T10:00:00Z", ""},
      {"every", "5s", "2026-03-04T10:00:00Z", ""},
      {"every", "9223372036854775807", "2026-03-04T10:00:00Z", ""},  // past the range of times
      {"every", "9223372036854775808", "2026-03-04T10:00:00Z", ""},  // past 64 bits
      // at: the instant, in any offset, only when strictly later.
      {"at", "2026-03-04T12:00:00+02:00", "2026-03-04T09:00:00Z", "2026-03-04T10:00:00Z"},
      {"at", "2026-03-04T10:00:00Z", "2026-03-04T10:00:00Z", ""},
      {"at", "2026-03-04T09:00:00Z", "2026-03-04T10:00:00Z", ""},
      {"at", "tomorrow", "2026-03-04T10:00:00Z", ""},
      // cron: five fields, second 0, UTC, strictly later.
      {"cron", "*/15 * * * *", "2026-03-04T10:07:30Z", "2026-03-04T10:15:00Z"},
      {"cron", "*/15 * * * *", "2026-03-04T10:15:00Z", "2026-03-04T10:30:00Z"},
      {"cron", "*/15 * * * *", "2026-03-04T10:14:59.999Z", "2026-03-04T10:15:00Z"},
      {"cron", "0 9 * * 2", "2026-03-04T10:00:00Z", "2026-03-09T09:00:00Z"},  // a Monday
      {"cron", "0 9 ? * 2", "2026-03-04T10:00:00Z", "2026-03-09T09:00:00Z"},
      {"cron", "0 9 * * MON", "2026-03-04T10:00:00Z", "2026-03-09T09:00:00Z"},
      {"cron", "0 9 * * Monday", "2026-03-04T10:00:00Z", "2026-03-09T09:00:00Z"},
      {"cron", "0 9 * * tues", "2026-03-04T10:00:00Z", "2026-03-10T09:00:00Z"},
      {"cron", "0 9 * * 1", "2026-03-04T10:00:00Z", "2026-03-08T09:00:00Z"},   // 1 is Sunday
      {"cron", "0 9 * * SAT", "2026-03-04T10:00:00Z", "2026-03-07T09:00:00Z"},  // 7 is Saturday
      {"cron", "0,30 9-17 * * mon-FRI", "2026-03-06T17:45:00Z", "2026-03-09T09:00:00Z"},
      {"cron", "0 0 1 JAN *", "2026-03-04T10:00:00Z", "2027-01-01T00:00:00Z"},
      {"cron", "0 0 1 january,Jul *", "2026-03-04T10:00:00Z", "2026-07-01T00:00:00Z"},
      {"cron", "5/20 * * * *", "2026-03-04T10:46:00Z", "2026-03-04T11:05:00Z"},
      {"cron", "0 10-20/5 * * *", "2026-03-04T10:00:00Z", "2026-03-04T15:00:00Z"},
      {"cron", "0 0 29 2 MON", "2026-03-04T10:00:00Z", "2044-02-29T00:00:00Z"},
      {"cron", "0 0 31 12 *", "2026-12-31T23:59:59Z", "2027-12-31T00:00:00Z"},
      // Nothing ever matches: none, found without walking the minutes.
      {"cron", "0 0 31 4 *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 0 30 feb *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 0 31 apr,jun,sep,nov *", "2026-03-04T10:00:00Z", ""},
      // Does not parse.
      {"cron", "0 9 * * 0", "2026-03-04T10:00:00Z", ""},
      {"cron", "*/0 * * * *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 17-9 * * *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 0 1 13 *", "2026-03-04T10:00:00Z", ""},
      {"cron", "jan * * * *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 9 * *", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 9 * * 2 2027", "2026-03-04T10:00:00Z", ""},
      {"cron", "0 9,,10 * * *", "2026-03-04T10:00:00Z", ""},
      {"cron", "@daily", "2026-03-04T10:00:00Z", ""},
      {"interval", "60", "2026-03-04T10:00:00Z", ""},
  };
  for (const auto& c : cases) {
    const auto next = compute_next_run(c.kind, c.value, next_run_time(c.base));
    // None becomes an empty string, so one comparison covers both outcomes and a failure prints
    // the unexpected time.
    const std::string shown = next ? utils::format_rfc3339(*next) : "";
    EXPECT_EQ(shown, c.next) << c.kind << " " << c.value;
  }
}

// These forms cannot be reached through `compute_next_run`, which fixes the second to 0 and leaves
// the year open.
TEST(CronExpression, ReadsSevenFieldsWithYearsAndTheirBounds) {
  // `next_after` works in whole seconds, so the base is floored to that unit first, as
  // `compute_next_run` does.
  const auto base = std::chrono::floor<std::chrono::seconds>(next_run_time("2026-03-04T10:00:00Z"));
  auto in_2028 = CronExpression::parse("30 0 0 1 1 ? 2028");
  ASSERT_TRUE(in_2028);
  // The leading 30 is the second, and the year field skips the first of January 2027.
  EXPECT_EQ(utils::format_rfc3339(utils::Timestamp(*in_2028->next_after(base))), "2028-01-01T00:00:30Z");
  auto past = CronExpression::parse("0 0 0 1 1 ? 2020-2025");
  // An expression whose years have all passed still parses; it just has no next time, which the
  // following check shows. A caller therefore has to test both results.
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->next_after(base));
  // A year or a second outside its field's range fails at parsing, rather than giving an
  // expression that never matches.
  EXPECT_FALSE(CronExpression::parse("0 0 0 1 1 ? 2100"));
  EXPECT_FALSE(CronExpression::parse("60 0 0 1 1 ? *"));
}

}  // namespace
}  // namespace zq::services::cron
