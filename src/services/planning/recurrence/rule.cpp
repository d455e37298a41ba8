/*
 * Does the date arithmetic behind recurrence rules. step_of() reduces each kind of rule to a Step,
 * and the members of RecurrenceRule work from that: the next_ ones take a single step, the first_
 * ones work out by division how many steps to jump, so a long-missed series costs no loop over its
 * past. Results pass through allows(), which applies a custom rule's end date. The helpers check
 * for overflow and hand back an empty optional, which the members pass on.
 */
#include "services/planning/recurrence/rule.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zq::services::recurrence {

using namespace std::chrono;
using utils::Timestamp;

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

// The calendar's range, as day counts since the epoch.
std::int64_t first_day() { return sys_days{year::min() / January / 1}.time_since_epoch().count(); }
std::int64_t last_day() { return sys_days{year::max() / December / 31}.time_since_epoch().count(); }

std::int64_t day_number(Date d) { return sys_days{d}.time_since_epoch().count(); }

// The range is tested before the conversion, because a day count outside the calendar has no valid
// year to convert to.
std::optional<Date> date_from_number(std::int64_t n) {
  if (n < first_day() || n > last_day()) return std::nullopt;
  return Date{sys_days{days{n}}};
}

std::optional<Date> add_days(Date d, std::int64_t n) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(day_number(d), n, &sum)) return std::nullopt;
  return date_from_number(sum);
}

// Rounds down, not toward zero: 23:00 on 31 December 1969 is minus one hour and must stay on that
// day, not become 1 January 1970.
Date date_of(Timestamp t) { return Date{floor<days>(t)}; }

// t + count × unit nanoseconds, none when it leaves the Timestamp range.
std::optional<Timestamp> add_nanos(Timestamp t, std::int64_t count, std::int64_t unit) {
  // Both the product and the sum are checked, since 64-bit nanoseconds reach only about 292 years
  // either side of 1970, far less than a Date can hold.
  std::int64_t span = 0, sum = 0;
  if (__builtin_mul_overflow(count, unit, &span) || __builtin_add_overflow(t.time_since_epoch().count(), span, &sum))
    return std::nullopt;
  return Timestamp{nanoseconds{sum}};
}

// Midnight of `d` plus `offset`.
std::optional<Timestamp> at_offset(Date d, nanoseconds offset) {
  // Takes the offset as an instant on 1 January 1970 and moves it by whole days: 9 hours and day
  // 20158 give 2025-03-11T09:00Z.
  return add_nanos(Timestamp{offset}, day_number(d), kNanosPerDay);
}

bool is_weekday(Date d) {
  const auto wd = weekday{sys_days{d}};
  return wd != Saturday && wd != Sunday;
}

// `d` itself counts when it is a weekday; Saturday 2025-03-15 gives Monday the 17th. Ends without
// a date only where the calendar does.
std::optional<Date> next_weekday_from(Date d) {
  for (std::optional<Date> day = d; day; day = add_days(*day, 1))
    if (is_weekday(*day)) return day;
  return std::nullopt;
}

// How a rule steps: a fixed number of seconds, days or months, or to the
// next weekday. Step sizes are 64-bit so interval × 3600 or × 12 cannot wrap.
struct Step {
  enum class Kind { seconds, days, months, weekday } kind;
  // Not read for the weekday kind. It is 0 only for a custom rule whose interval is 0, which the
  // jumping methods must catch before they divide.
  std::int64_t size = 0;
};

Step step_of(const RecurrenceRule& rule) {
  using K = Step::Kind;
  return std::visit(
      [](const auto& r) -> Step {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, rule::Daily>) return {K::days, 1};
        else if constexpr (std::is_same_v<R, rule::Weekly>) return {K::days, 7};
        else if constexpr (std::is_same_v<R, rule::Weekday>) return {K::weekday, 1};
        else if constexpr (std::is_same_v<R, rule::Monthly>) return {K::months, 1};
        else if constexpr (std::is_same_v<R, rule::Yearly>) return {K::months, 12};
        else if constexpr (std::is_same_v<R, rule::Every15min>) return {K::seconds, 900};
        else if constexpr (std::is_same_v<R, rule::Every30min>) return {K::seconds, 1800};
        else if constexpr (std::is_same_v<R, rule::Hourly>) return {K::seconds, 3600};
        else {
          // Only Custom gets here, the one alternative with an interval and a unit; a new
          // alternative without them fails to compile until it has its own branch.
          const std::int64_t n = r.interval;
          switch (r.unit) {
            case RecurrenceUnit::minute: return {K::seconds, n * 60};
            case RecurrenceUnit::hour: return {K::seconds, n * 3600};
            case RecurrenceUnit::day: return {K::days, n};
            case RecurrenceUnit::week: return {K::days, n * 7};
            case RecurrenceUnit::month: return {K::months, n};
            case RecurrenceUnit::year: return {K::months, n * 12};
          }
          // Reached only if `unit` holds a value outside its enumerators; such a rule steps in
          // days.
          return {K::days, n};
        }
      },
      static_cast<const RecurrenceRule::variant&>(rule));
}

// Months counted from January of year 0, so that month steps are plain additions: March 2025 is
// 2025 × 12 + 2 = 24302.
std::int64_t month_number(Date d) {
  return static_cast<std::int64_t>(static_cast<int>(d.year())) * 12 + static_cast<unsigned>(d.month()) - 1;
}

// Rounds toward minus infinity where `/` rounds toward zero: -1 by 12 gives -1, not 0. Years
// before 0 and the rounding up in first_occurrence_from() depend on it.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::expected<RecurrenceRule, utils::json::ReadError> RecurrenceRule::read(std::string_view json_text) {
  return utils::json::from_json<RecurrenceRule>(json_text);
}

bool RecurrenceRule::is_sub_daily() const { return step_of(*this).kind == Step::Kind::seconds; }

bool RecurrenceRule::is_completion_based() const {
  const auto* custom = std::get_if<rule::Custom>(this);
  return custom && custom->basedOn == RecurrenceBasedOn::completed;
}

bool RecurrenceRule::allows(Date date) const {
  const auto* custom = std::get_if<rule::Custom>(this);
  // An endDate is ignored while endType is `never`, and a missing one leaves the series open.
  if (!custom || custom->endType == RecurrenceEndType::never || !custom->endDate) return true;
  const auto end = parse_date(*custom->endDate);
  return !end || date <= *end;
}

// With a step of 0 this gives `date` back unchanged, so a caller that loops on it would not
// advance.
std::optional<Date> RecurrenceRule::next_occurrence(Date date) const {
  const Step step = step_of(*this);
  std::optional<Date> next;
  switch (step.kind) {
    case Step::Kind::seconds: next = date; break;
    case Step::Kind::days: next = add_days(date, step.size); break;
    case Step::Kind::months: next = add_months(date, step.size); break;
    case Step::Kind::weekday:
      // Moves on a day before looking, or a weekday would be its own successor: Friday the 14th
      // goes through Saturday to Monday the 17th.
      if (auto after = add_days(date, 1)) next = next_weekday_from(*after);
      break;
  }
  if (!next || !allows(*next)) return std::nullopt;
  return next;
}

std::optional<Timestamp> RecurrenceRule::next_occurrence_datetime(Timestamp t) const {
  const Step step = step_of(*this);
  if (step.kind == Step::Kind::seconds) {
    auto next = add_nanos(t, step.size, kNanosPerSecond);
    // The end date is held against the day the step lands on: 23:30 plus an hour belongs to the
    // next day.
    if (!next || !allows(date_of(*next))) return std::nullopt;
    return next;
  }
  auto next = next_occurrence(date_of(t));
  if (!next) return std::nullopt;
  // Rounding down keeps the time of day between 0 and 24 hours for instants before 1970 too.
  return at_offset(*next, t - floor<days>(t));
}

// Takes one ordinary step first: if that already reaches `not_before`, or the series has ended, it
// is the answer. Otherwise the cases below jump ahead, staying on the dates that single steps
// would reach.
std::optional<Date> RecurrenceRule::first_occurrence_from(Date date, Date not_before) const {
  auto next = next_occurrence(date);
  if (!next || *next >= not_before) return next;
  const Step step = step_of(*this);
  std::optional<Date> later;
  switch (step.kind) {
    case Step::Kind::seconds: later = not_before; break;  // every day has occurrences
    case Step::Kind::days: {
      if (step.size == 0) return std::nullopt;
      const std::int64_t gap = day_number(not_before) - day_number(*next);
      // Rounds the gap up to whole steps. Weekly from 3 March with `not_before` on the 20th: the
      // next date is the 10th, the gap 10 days, (10 + 6) / 7 = 2 steps, hence the 24th.
      later = add_days(*next, (gap + step.size - 1) / step.size * step.size);
      break;
    }
    case Step::Kind::months: {
      if (step.size == 0) return std::nullopt;
      // Counted from `date` itself so a clamped day is not carried on; the
      // month count may land on a day before `not_before` in its month.
      const std::int64_t months = month_number(not_before) - month_number(date);
      // Negating before and after floor_div rounds up: 5 months in steps of 3 take 2 steps. At
      // least one step is always taken.
      std::int64_t n = std::max<std::int64_t>(1, -floor_div(-months, step.size));
      later = add_months(date, n * step.size);
      // From 10 January with `not_before` on 15 March, two monthly steps give 10 March, too early,
      // so a third gives 10 April. One more is enough, as it lands in a later month.
      if (later && *later < not_before) later = add_months(date, (n + 1) * step.size);
      break;
    }
    case Step::Kind::weekday: later = next_weekday_from(not_before); break;
  }
  // Checked again, because the end date may lie between the first step and the date jumped to.
  if (!later || !allows(*later)) return std::nullopt;
  return later;
}

std::optional<Timestamp> RecurrenceRule::first_occurrence_datetime_after(Timestamp t, Timestamp now) const {
  const Step step = step_of(*this);
  if (step.kind != Step::Kind::seconds) return std::nullopt;
  auto next = next_occurrence_datetime(t);
  // An occurrence exactly at `now` counts as due and is stepped over.
  if (!next || *next > now) return next;
  if (step.size == 0) return std::nullopt;
  std::int64_t gap = 0, step_nanos = 0;
  if (__builtin_sub_overflow(now.time_since_epoch().count(), t.time_since_epoch().count(), &gap) ||
      __builtin_mul_overflow(step.size, kNanosPerSecond, &step_nanos))
    return std::nullopt;
  // The added 1 makes the result strictly later than `now`, even when the gap is a whole number of
  // steps: from 10:00 at 10:45 in quarter hours, 3 + 1 steps give 11:00.
  auto later = add_nanos(t, gap / step_nanos + 1, step_nanos);
  if (!later || !allows(date_of(*later))) return std::nullopt;
  return later;
}

std::optional<Date> add_months(Date date, std::int64_t months) {
  std::int64_t total = 0;
  if (__builtin_add_overflow(month_number(date), months, &total)) return std::nullopt;
  const std::int64_t y = floor_div(total, 12);
  // The year is tested while still 64 bits wide, before it is narrowed to int.
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max())) return std::nullopt;
  const auto ym = year{static_cast<int>(y)} / month{static_cast<unsigned>(total - y * 12 + 1)};
  const auto length = (ym / last).day();
  // 31 January 2025 plus one month gives 28 February.
  return ym / std::min(date.day(), length);
}

std::optional<Date> parse_date(std::string_view text) {
  // Reads digits from `pos` up to the maximum and moves `pos` past them only on success. The year
  // needs exactly four digits; month and day may have one, so "2025-3-9" is read.
  auto number = [&](std::size_t& pos, std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
    std::size_t end = pos;
    while (end < text.size() && end - pos < max_digits && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end - pos < min_digits) return std::nullopt;
    int value = 0;
    // At most four digits get here, so the value always fits an int.
    std::from_chars(text.data() + pos, text.data() + end, value);
    pos = end;
    return value;
  };
  std::size_t pos = 0;
  const auto y = number(pos, 4, 4);
  if (!y || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto m = number(pos, 1, 2);
  if (!m || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto d = number(pos, 1, 2);
  if (!d || pos != text.size()) return std::nullopt;
  const Date date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  // Refuses days that the month does not have, such as 30 February.
  if (!date.ok()) return std::nullopt;
  return date;
}

// Pads the year to four digits, so years 0 to 9999 can be read back by parse_date(); a five-digit
// year cannot.
std::string format_date(Date date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

}  // namespace zq::services::recurrence
