// Recurrence rules: how a recurring task repeats, read from the JSON text in
// its `recurrence_rule` column, and the calendar arithmetic that dates its
// next occurrence. Dates are proleptic Gregorian without a zone; date-times
// are UTC instants. A step that would leave the representable range gives no
// occurrence. Pure functions; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/json/record.h"
#include "utils/values/time.h"

namespace zq::services::recurrence {

using Date = std::chrono::year_month_day;

enum class RecurrenceBasedOn { planned, completed };
BOOST_DESCRIBE_ENUM(RecurrenceBasedOn, planned, completed)
enum class RecurrenceUnit { minute, hour, day, week, month, year };
BOOST_DESCRIBE_ENUM(RecurrenceUnit, minute, hour, day, week, month, year)
enum class RecurrenceEndType { never, date };
BOOST_DESCRIBE_ENUM(RecurrenceEndType, never, date)

namespace rule {
struct Daily {};
BOOST_DESCRIBE_STRUCT(Daily, (), ())
struct Weekly {};
BOOST_DESCRIBE_STRUCT(Weekly, (), ())
struct Weekday {};
BOOST_DESCRIBE_STRUCT(Weekday, (), ())
struct Monthly {};
BOOST_DESCRIBE_STRUCT(Monthly, (), ())
struct Yearly {};
BOOST_DESCRIBE_STRUCT(Yearly, (), ())
struct Every15min {};
BOOST_DESCRIBE_STRUCT(Every15min, (), ())
struct Every30min {};
BOOST_DESCRIBE_STRUCT(Every30min, (), ())
struct Hourly {};
BOOST_DESCRIBE_STRUCT(Hourly, (), ())
struct Custom {
  RecurrenceBasedOn basedOn = RecurrenceBasedOn::planned;
  std::uint32_t interval = 0;
  RecurrenceUnit unit = RecurrenceUnit::day;
  RecurrenceEndType endType = RecurrenceEndType::never;
  std::optional<std::string> endDate;  // "%Y-%m-%d"; a text that is no date never ends the series
};
BOOST_DESCRIBE_STRUCT(Custom, (), (basedOn, interval, unit, endType, endDate))

enum class Tag { daily, weekly, weekday, monthly, yearly, every15min, every30min, hourly, custom };
BOOST_DESCRIBE_ENUM(Tag, daily, weekly, weekday, monthly, yearly, every15min, every30min, hourly, custom)
}  // namespace rule

// Internally tagged by "type"; the alternatives stand in the order of the tags.
struct RecurrenceRule : std::variant<rule::Daily, rule::Weekly, rule::Weekday, rule::Monthly, rule::Yearly,
                                     rule::Every15min, rule::Every30min, rule::Hourly, rule::Custom> {
  using variant::variant;
  using json_tag_type = rule::Tag;
  static constexpr std::string_view json_tag_key = "type";

  static std::expected<RecurrenceRule, utils::json::ReadError> read(std::string_view json_text);

  // Steps of minutes or hours: callers then date by next_occurrence_datetime.
  bool is_sub_daily() const;
  // A custom rule counting from the moment the task is finished.
  bool is_completion_based() const;

  // The next date of the series after `date`; none once a custom rule's end
  // date has passed. Sub-daily rules keep the date.
  std::optional<Date> next_occurrence(Date date) const;
  // The next instant after `t`; none once a custom rule's end date has passed.
  // Day-or-longer steps keep the time of day.
  std::optional<utils::Timestamp> next_occurrence_datetime(utils::Timestamp t) const;

  // The first occurrence of a planned series that is not due yet: the next
  // date after `date` not before `not_before`, stepping over missed ones by
  // whole steps. None when the series ends first or the step is nothing.
  std::optional<Date> first_occurrence_from(Date date, Date not_before) const;
  // For sub-daily rules: the next instant after `t` later than `now`, stepping
  // over missed ones by whole steps; none for other rules.
  std::optional<utils::Timestamp> first_occurrence_datetime_after(utils::Timestamp t, utils::Timestamp now) const;

  // False when a custom rule's end date lies before `date`.
  bool allows(Date date) const;
};

// `date` moved by whole months, the day clamped to the new month's length;
// none outside the calendar's year range.
std::optional<Date> add_months(Date date, std::int64_t months);

// "%Y-%m-%d" exactly; none for anything else or an impossible date.
std::optional<Date> parse_date(std::string_view text);
std::string format_date(Date date);

}  // namespace zq::services::recurrence
