/*
 * Drives recurrence rules from their JSON text to the dates and instants they step to. The small
 * helpers at the top parse the fixtures and turn results back into text, so that a table row can
 * name a date or "none" and a mismatch prints both. A fixture that does not parse records a
 * failure and yields a default value, so the remaining rows still run. The tests then cover one
 * step by date, one step by instant, what the reader refuses, catching up over missed occurrences,
 * and the calendar helpers beneath.
 */
#include "services/planning/recurrence/rule.h"

#include <gtest/gtest.h>

#include <string>

namespace zq::services::recurrence {
namespace {

// The error text is streamed into the expectation, and gtest evaluates streamed operands only on
// failure, so `rule.error()` is not touched when the rule was read.
RecurrenceRule rule_of(const std::string& json) {
  auto rule = RecurrenceRule::read(json);
  EXPECT_TRUE(rule) << json << ": " << rule.error().to_string();
  return rule ? *rule : RecurrenceRule{};
}

Date date(const std::string& text) {
  auto d = parse_date(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(Date{});
}

utils::Timestamp at(const std::string& text) {
  auto t = utils::parse_timestamp(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(utils::Timestamp{});
}

// Formats the result so that an ended series can share the expected column with dates: "none" is
// no date text and cannot be mistaken for one.
std::string next_date(const std::string& rule, const std::string& from) {
  auto next = rule_of(rule).next_occurrence(date(from));
  return next ? format_date(*next) : "none";
}

// The counterpart of `next_date` for instants; the result is in RFC 3339 form, so expected texts
// must match its way of writing fractions and the zone.
std::string next_time(const std::string& rule, const std::string& from) {
  auto next = rule_of(rule).next_occurrence_datetime(at(from));
  return next ? utils::format_rfc3339(*next) : "none";
}

// Pastes `interval` in without quotes, so a row can also write numbers the reader must refuse,
// such as -1 or 1.5. `unit` gets its quotes here, while `end` is raw JSON members without a
// leading comma and replaces the default `endType`. For example, custom("2", "week") gives
// interval 2, unit "week" and endType "never".
std::string custom(const std::string& interval, const std::string& unit, const std::string& end = "") {
  return R"({"type":"custom","basedOn":"planned","interval":)" + interval + R"(,"unit":")" + unit + R"(",)" +
         (end.empty() ? R"("endType":"never")" : end) + "}";
}

TEST(RecurrenceRuleTest, NextDateFollowsTheCalendar) {
  struct Case {
    std::string rule, from, expected;
  };
  // Carries an end date beside endType "never". Stepping from 2025-03-10 must still give
  // 2025-03-11, one day past that date, which shows that `endType` decides and not the mere
  // presence of `endDate`.
  const std::string never = R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day","endType":"never",)"
                            R"("endDate":"2025-03-10"})";
  // A month or year step keeps the day where it exists and otherwise takes the month's last day.
  // The step knows only the date it is given: January 31 gives February 28, and stepping again
  // from there gives March 28, not March 31. Rules finer than a day leave the date as it is, since
  // their step shows only in the datetime variant. The interval 4294967295 is the largest 32-bit
  // unsigned value, so those rows read as rules and fail only when stepping.
  for (const auto& [rule, from, expected] : {
           Case{R"({"type":"daily"})", "2025-01-31", "2025-02-01"},
           Case{R"({"type":"weekly"})", "2025-12-29", "2026-01-05"},
           Case{R"({"type":"weekday"})", "2025-03-07", "2025-03-10"},  // Friday
           Case{R"({"type":"weekday"})", "2025-03-08", "2025-03-10"},  // Saturday
           Case{R"({"type":"weekday"})", "2025-03-09", "2025-03-10"},  // Sunday
           Case{R"({"type":"weekday"})", "2025-03-10", "2025-03-11"},  // Monday
           Case{R"({"type":"monthly"})", "2025-01-31", "2025-02-28"},
           Case{R"({"type":"monthly"})", "2025-02-28", "2025-03-28"},
           Case{R"({"type":"monthly"})", "2025-03-28", "2025-04-28"},
           Case{R"({"type":"monthly"})", "2024-01-31", "2024-02-29"},
           Case{R"({"type":"monthly"})", "2025-03-31", "2025-04-30"},
           Case{R"({"type":"yearly"})", "2024-02-29", "2025-02-28"},
           Case{R"({"type":"yearly"})", "2023-02-28", "2024-02-28"},
           Case{R"({"type":"yearly"})", "2096-02-29", "2097-02-28"},
           Case{custom("4", "year"), "2096-02-29", "2100-02-28"},  // 2100 is no leap year
           Case{custom("4", "year"), "1996-02-29", "2000-02-29"},  // 2000 was
           Case{custom("3", "month"), "2025-11-30", "2026-02-28"},
           Case{custom("2", "week"), "2025-03-05", "2025-03-19"},
           Case{custom("0", "day"), "2025-03-05", "2025-03-05"},
           Case{R"({"type":"every15min"})", "2025-03-05", "2025-03-05"},
           Case{custom("90", "minute"), "2025-03-05", "2025-03-05"},
           // The end date: equal stands, the day after does not; "never" and
           // an unreadable or missing end date never end the series.
           Case{custom("1", "day", R"("endType":"date","endDate":"2025-03-10")"), "2025-03-09", "2025-03-10"},
           Case{custom("1", "day", R"("endType":"date","endDate":"2025-03-10")"), "2025-03-10", "none"},
           Case{never, "2025-03-10", "2025-03-11"},
           Case{custom("1", "day", R"("endType":"date")"), "2025-03-10", "2025-03-11"},
           Case{custom("1", "day", R"("endType":"date","endDate":null)"), "2025-03-10", "2025-03-11"},
           Case{custom("1", "day", R"("endType":"date","endDate":"2025/03/10")"), "2025-03-10", "2025-03-11"},
           // Steps that leave the calendar give none.
           Case{custom("4294967295", "year"), "2025-03-10", "none"},
           Case{custom("4294967295", "week"), "2025-03-10", "none"},
       })
    EXPECT_EQ(next_date(rule, from), expected) << rule << " from " << from;
}

TEST(RecurrenceRuleTest, NextTimeStepsWithinAndAcrossDays) {
  struct Case {
    std::string rule, from, expected;
  };
  // The end is a date while the steps are instants, so the date of the new instant is what counts.
  // With 90 minutes, 22:00 leads to 23:30 on the same day and stands; 23:00 leads to 00:30 on
  // March 6 and ends the series.
  const std::string ends = R"("endType":"date","endDate":"2025-03-05")";
  // Day and month steps keep the time of day, fraction included: 07:15:00.5 on January 31 becomes
  // 07:15:00.500 on February 28. The fraction is printed with three digits, and left out when the
  // seconds are whole.
  for (const auto& [rule, from, expected] : {
           Case{R"({"type":"every15min"})", "2025-03-05T10:50:00Z", "2025-03-05T11:05:00Z"},
           Case{R"({"type":"every30min"})", "2025-03-05T23:50:00Z", "2025-03-06T00:20:00Z"},
           Case{R"({"type":"hourly"})", "2025-03-05T23:30:00Z", "2025-03-06T00:30:00Z"},
           Case{custom("90", "minute", ends), "2025-03-05T22:00:00Z", "2025-03-05T23:30:00Z"},
           Case{custom("90", "minute", ends), "2025-03-05T23:00:00Z", "none"},
           Case{custom("2", "hour"), "2025-03-05T23:00:00Z", "2025-03-06T01:00:00Z"},
           Case{R"({"type":"daily"})", "2025-03-05T09:30:00Z", "2025-03-06T09:30:00Z"},
           Case{R"({"type":"monthly"})", "2025-01-31T07:15:00.5Z", "2025-02-28T07:15:00.500Z"},
           Case{custom("1", "day", ends), "2025-03-05T09:30:00Z", "none"},
           Case{custom("4294967295", "hour"), "2025-03-05T09:30:00Z", "none"},  // past the instants' range
       })
    EXPECT_EQ(next_time(rule, from), expected) << rule << " from " << from;
}

TEST(RecurrenceRuleTest, SubDailyRules) {
  // For a custom rule the unit decides: the same interval of 5 is sub-daily in minutes and hours
  // but not in days. The list type is spelled out because a range-for cannot deduce it from nested
  // braces.
  for (const auto& [rule, sub_daily] : std::initializer_list<std::pair<std::string, bool>>{
           {R"({"type":"every15min"})", true},
           {R"({"type":"every30min"})", true},
           {R"({"type":"hourly"})", true},
           {custom("5", "minute"), true},
           {custom("5", "hour"), true},
           {custom("5", "day"), false},
           {R"({"type":"daily"})", false},
           {R"({"type":"weekday"})", false},
       })
    EXPECT_EQ(rule_of(rule).is_sub_daily(), sub_daily) << rule;
}

TEST(RecurrenceRuleTest, ReadingIsStrict) {
  // `type` stands second and "Week" is no valid unit, as the refused list below shows for custom
  // rules. Reading still succeeds because a daily rule does not look at these members.
  const auto daily = RecurrenceRule::read(R"({"interval":3,"type":"daily","unit":"Week"})");
  ASSERT_TRUE(daily) << daily.error().to_string();
  EXPECT_TRUE(std::holds_alternative<rule::Daily>(*daily)) << "keys beside a field-less variant are ignored";

  // Takes the largest interval that fits, 4294967295, and an unknown member `extra`, which is
  // ignored here too. The matching refusal, 4294967296, is in the list below.
  const auto read = RecurrenceRule::read(
      R"({"type":"custom","basedOn":"completed","interval":4294967295,"unit":"month","endType":"date",)"
      R"("endDate":"2025-12-31","extra":true})");
  ASSERT_TRUE(read) << read.error().to_string();
  // Refers into `read`, so it is valid only as long as `read` is.
  const auto& c = std::get<rule::Custom>(*read);
  EXPECT_EQ(c.basedOn, RecurrenceBasedOn::completed);
  EXPECT_EQ(c.interval, 4294967295u);
  EXPECT_EQ(c.unit, RecurrenceUnit::month);
  EXPECT_EQ(c.endDate, "2025-12-31");
  EXPECT_TRUE(read->is_completion_based());

  // Covers a wrong tag, a missing tag, text that is no object, each of `basedOn`, `interval`,
  // `unit` and `endType` left out in turn, numbers that are negative, fractional or one too large,
  // and names in the wrong case. `endDate` is not among the required members: the date test above
  // reads custom rules without it, and even with "2025/03/10" in it.
  for (const std::string& text : std::initializer_list<std::string>{
           R"({"type":"Daily"})",
           R"({"type":"fortnightly"})",
           R"({"interval":1})",
           R"("daily")",
           "not json",
           R"({"type":"custom","interval":1,"unit":"day","endType":"never"})",
           R"({"type":"custom","basedOn":"planned","unit":"day","endType":"never"})",
           R"({"type":"custom","basedOn":"planned","interval":1,"endType":"never"})",
           R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day"})",
           custom("1", "Week"),
           custom("-1", "day"),
           custom("1.5", "day"),
           custom("4294967296", "day"),
           R"({"type":"custom","basedOn":"Planned","interval":1,"unit":"day","endType":"never"})",
           R"({"type":"custom","basedOn":"planned","interval":1,"unit":"day","endType":"Date"})",
       })
    EXPECT_FALSE(RecurrenceRule::read(text)) << text;
}

// At least one step is taken, and `not_before` itself is an allowed result: daily from March 10
// with a bound of March 11 gives March 11.
TEST(RecurrenceRuleTest, FirstOccurrenceStepsOverMissedOnes) {
  struct Case {
    std::string rule, from, not_before, expected;
  };
  const std::string ends = R"("endType":"date","endDate":"2025-03-15")";
  // Steps are counted from the starting date rather than chained from result to result. Monthly
  // from January 31 with a bound of March 20 gives March 31, where chaining through February 28
  // would give March 28. With an end of March 15, three-day steps from March 1 fall on 4, 7, 10
  // and 13; a bound of March 12 finds the 13th, but a bound of March 14 would need the 16th, so
  // there is none.
  for (const auto& [rule, from, not_before, expected] : {
           Case{R"({"type":"daily"})", "2025-03-10", "2025-03-11", "2025-03-11"},  // not missed
           Case{R"({"type":"daily"})", "2025-03-10", "2025-03-20", "2025-03-20"},
           Case{R"({"type":"weekly"})", "2025-03-10", "2025-03-20", "2025-03-24"},
           Case{R"({"type":"weekday"})", "2025-03-03", "2025-03-15", "2025-03-17"},  // Saturday to Monday
           Case{R"({"type":"monthly"})", "2025-01-31", "2025-04-01", "2025-04-30"},
           Case{R"({"type":"monthly"})", "2025-01-31", "2025-03-20", "2025-03-31"},
           Case{R"({"type":"yearly"})", "2020-02-29", "2025-06-01", "2026-02-28"},
           Case{custom("3", "day", ends), "2025-03-01", "2025-03-12", "2025-03-13"},
           Case{custom("3", "day", ends), "2025-03-01", "2025-03-14", "none"},  // the end lies among the missed
           Case{custom("0", "day"), "2025-03-01", "2025-03-14", "none"},  // a step of nothing never catches up
           Case{custom("0", "day"), "2025-03-14", "2025-03-14", "2025-03-14"},
       })
    EXPECT_EQ([&] {
      auto next = rule_of(rule).first_occurrence_from(date(from), date(not_before));
      return next ? format_date(*next) : "none";
    }(),
              expected)
        << rule << " from " << from << " not before " << not_before;

  const auto quarter = rule_of(R"({"type":"every15min"})");
  // The grid hangs on the starting instant. From 10:00 on March 1 to 13:07 on March 8 there are
  // 10267 minutes; 684 steps of 15 fall short and the 685th lands on 13:15.
  auto next = quarter.first_occurrence_datetime_after(at("2025-03-01T10:00:00Z"), at("2025-03-08T13:07:00Z"));
  ASSERT_TRUE(next);
  EXPECT_EQ(utils::format_rfc3339(*next), "2025-03-08T13:15:00Z");
  // Unlike the date variant, the bound is exclusive here: a step falling exactly on 13:15 is
  // passed over for 13:30.
  next = quarter.first_occurrence_datetime_after(at("2025-03-01T10:00:00Z"), at("2025-03-08T13:15:00Z"));
  ASSERT_TRUE(next);
  EXPECT_EQ(utils::format_rfc3339(*next), "2025-03-08T13:30:00Z") << "a step due now is missed";
  // A zero interval can never get past the bound, so the search must give up with no result
  // instead of looping.
  EXPECT_FALSE(rule_of(custom("0", "minute"))
                   .first_occurrence_datetime_after(at("2025-03-01T10:00:00Z"), at("2025-03-08T13:07:00Z")));
}

TEST(RecurrenceRuleTest, AddMonthsAndDates) {
  // Thirteen months from January 2025 is February 2026, where day 31 is cut to 28. A negative
  // count goes backwards with the same cut.
  EXPECT_EQ(format_date(*add_months(date("2025-01-31"), 13)), "2026-02-28");
  EXPECT_EQ(format_date(*add_months(date("2025-03-31"), -1)), "2025-02-28");
  // The product is 51539607540 and does not fit 32 bits, so the month count has to be 64 bits
  // wide. It equals a yearly step of 4294967295 and must be reported as no date, not wrapped
  // around.
  EXPECT_FALSE(add_months(date("2025-03-31"), std::int64_t{12} * 4294967295));
  // The form is exact as well as the calendar: four-digit year, dashes and nothing after the day,
  // besides a month and day that exist.
  for (const std::string bad : {"2025-02-30", "2025/03/10", "25-03-10", "2025-03-10x", "", "2025-13-01"})
    EXPECT_FALSE(parse_date(bad)) << bad;
}

}  // namespace
}  // namespace zq::services::recurrence
