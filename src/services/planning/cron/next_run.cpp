/*
 * Turns a job's schedule text into its next due time, and tells the routes why a schedule would
 * have none. Both functions choose by kind and share the same parsers. `schedule_error` first
 * checks the form, then calls `compute_next_run` for "every" and "cron", so what it accepts agrees
 * with what a later run computes from the same time.
 */
#include "services/planning/cron/next_run.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "services/planning/cron/cron_expression.h"

namespace zq::services::cron {

namespace {

using namespace std::chrono;

// A signed decimal: an optional sign, then digits only.
std::optional<std::int64_t> next_run_seconds(std::string_view value) {
  // `from_chars` reads a minus sign but no plus, so one plus is dropped here; a second one, as in
  // "++5", is refused below.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.front() == '+') return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Refuses both a number past 64 bits and trailing text: "5s" stops at the "s", short of the end.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::string> schedule_error(std::string_view kind, std::string_view value, utils::Timestamp now) {
  const std::string shown(value);
  if (kind == "every") {
    const auto n = next_run_seconds(value);
    if (!n) return "An \"every\" schedule takes a whole number of seconds, not \"" + shown + "\"";
    if (*n <= 0) return "An \"every\" schedule takes a positive number of seconds, not " + shown;
    if (!compute_next_run(kind, value, now)) return "An \"every\" schedule of " + shown + " seconds is too long";
    return std::nullopt;
  }
  if (kind == "at") {
    // A time already past is due once, at once.
    if (!utils::parse_timestamp(value)) return "An \"at\" schedule takes an RFC 3339 time, not \"" + shown + "\"";
    return std::nullopt;
  }
  if (kind == "cron") {
    // The parser wants seconds first and years last, so the five fields are wrapped: "0 9 * * 2"
    // becomes "0 0 9 * * 2 *".
    if (!CronExpression::parse("0 " + shown + " *"))
      return "A \"cron\" schedule takes five fields (minute, hour, day of month, month, day of week), not \"" +
             shown + "\"";
    if (!compute_next_run(kind, value, now)) return "The cron expression \"" + shown + "\" never matches a time";
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<utils::Timestamp> compute_next_run(std::string_view kind, std::string_view value,
                                                 utils::Timestamp base) {
  if (kind == "every") {
    const auto n = next_run_seconds(value);
    if (!n || *n <= 0) return std::nullopt;
    // In whole seconds first: B + N must stay a timestamp.
    const auto room = duration_cast<seconds>(utils::Timestamp::max() - base).count();
    // Compared before adding, since the sum itself would overflow.
    if (*n > room) return std::nullopt;
    return base + seconds{*n};
  }
  if (kind == "at") {
    const auto at = utils::parse_timestamp(value);
    // Equal counts as past, or a job run exactly at its time would be due again at once.
    if (!at || *at <= base) return std::nullopt;
    return at;
  }
  if (kind == "cron") {
    const auto expression = CronExpression::parse("0 " + std::string(value) + " *");
    if (!expression) return std::nullopt;
    // Dropping the fraction loses no match, as matches fall on whole seconds: 10:14:59.999 becomes
    // 10:14:59, and 10:15:00 is still found.
    const auto next = expression->next_after(floor<seconds>(base));
    // Checked in seconds, because converting a later time to a timestamp would overflow.
    if (!next || *next > floor<seconds>(utils::Timestamp::max())) return std::nullopt;
    return utils::Timestamp(*next);
  }
  return std::nullopt;
}

}  // namespace zq::services::cron
