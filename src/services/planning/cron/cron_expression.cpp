/*
 * Turns seven-field cron text into one bitset per field, then searches UTC time for the next
 * second whose fields are all allowed. Parsing splits on blanks and reads each field item by item;
 * one bad item makes the whole expression invalid. The search tests from year down to second, and
 * after each jump starts again from the year, because a jump can carry into a larger unit.
 */
#include "services/planning/cron/cron_expression.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "utils/text/text.h"

namespace zq::services::cron {

namespace {

using namespace std::chrono;

// Names are stored in lower case because cron_value lowers the input before comparing.
struct CronName {
  std::string_view name;
  int value;
};

constexpr std::array kCronMonthNames = {
    CronName{"jan", 1},     CronName{"feb", 2},      CronName{"mar", 3},       CronName{"apr", 4},
    CronName{"may", 5},     CronName{"jun", 6},      CronName{"jul", 7},       CronName{"aug", 8},
    CronName{"sep", 9},     CronName{"oct", 10},     CronName{"nov", 11},      CronName{"dec", 12},
    CronName{"january", 1}, CronName{"february", 2}, CronName{"march", 3},     CronName{"april", 4},
    CronName{"june", 6},    CronName{"july", 7},     CronName{"august", 8},    CronName{"september", 9},
    CronName{"october", 10}, CronName{"november", 11}, CronName{"december", 12},
};

// Numbering starts at Sunday, so "mon" is 2, the same as the number 2 in this field.
constexpr std::array kCronWeekdayNames = {
    CronName{"sun", 1},    CronName{"mon", 2},      CronName{"tue", 3},         CronName{"tues", 3},
    CronName{"wed", 4},    CronName{"thu", 5},      CronName{"thurs", 5},       CronName{"fri", 6},
    CronName{"sat", 7},    CronName{"sunday", 1},   CronName{"monday", 2},      CronName{"tuesday", 3},
    CronName{"wednesday", 4}, CronName{"thursday", 5}, CronName{"friday", 6},   CronName{"saturday", 7},
};

// Both bounds are inclusive. Values from the name table are not checked against them, so the table
// has to stay within min and max.
struct CronFieldSpec {
  int min;
  int max;
  const CronName* names = nullptr;  // null: numbers only
  std::size_t name_count = 0;
};

std::optional<int> cron_value(std::string_view text, const CronFieldSpec& spec) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "5x" stops early, falls through to the names and fails
  // there. The range check keeps the value a valid index into the flags.
  if (ec == std::errc() && end == text.data() + text.size()) {
    if (value < spec.min || value > spec.max) return std::nullopt;
    return value;
  }
  const std::string lower = utils::ascii_lower(text);
  for (std::size_t i = 0; i < spec.name_count; ++i)
    if (spec.names[i].name == lower) return spec.names[i].value;
  return std::nullopt;
}

// One field's allowed values as flags indexed by value; none when it does not read.
std::optional<std::vector<bool>> cron_field(std::string_view text, const CronFieldSpec& spec) {
  // One flag more than max lets a value be its own index; for years the flags below 1970 stay
  // unused.
  std::vector<bool> allowed(static_cast<std::size_t>(spec.max) + 1, false);
  // One pass per comma-separated item, adding to the same flags: "1-5/2,10" sets 1, 3, 5 and then
  // 10. An empty item, as after a trailing comma, fails in cron_value.
  for (;;) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const auto slash = item.find('/');
    const std::string_view base = item.substr(0, slash);
    int first = spec.min;
    int last = spec.max;
    if (base != "*" && base != "?") {
      const auto dash = base.find('-');
      auto from = cron_value(base.substr(0, dash), spec);
      if (!from) return std::nullopt;
      first = last = *from;
      if (dash != std::string_view::npos) {
        auto to = cron_value(base.substr(dash + 1), spec);
        // Ranges do not wrap: "fri-mon" is 6 to 2 and is rejected.
        if (!to || *to < *from) return std::nullopt;
        last = *to;
      } else if (slash != std::string_view::npos) {
        last = spec.max;  // "a/n": from a to the end
      }
    }
    int step = 1;
    if (slash != std::string_view::npos) {
      const std::string_view step_text = item.substr(slash + 1);
      const auto [end, ec] = std::from_chars(step_text.data(), step_text.data() + step_text.size(), step);
      if (step_text.empty() || ec != std::errc() || end != step_text.data() + step_text.size() || step <= 0)
        return std::nullopt;
    }
    for (int v = first; v <= last; v += step) allowed[static_cast<std::size_t>(v)] = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return allowed;
}

template <std::size_t N>
bool cron_fill(std::bitset<N>& bits, std::string_view text, const CronFieldSpec& spec, int offset = 0) {
  // The field is read completely before a bit is set. The offset shifts years to start at bit 0,
  // so 2026 becomes bit 56.
  auto allowed = cron_field(text, spec);
  if (!allowed) return false;
  for (int v = spec.min; v <= spec.max; ++v)
    if ((*allowed)[static_cast<std::size_t>(v)]) bits.set(static_cast<std::size_t>(v - offset));
  return true;
}

// The smallest allowed value at or after `from`, or none.
template <std::size_t N>
std::optional<unsigned> cron_next_set(const std::bitset<N>& bits, unsigned from, unsigned last) {
  // A start beyond the last value, such as month 13 after December, finds nothing, and the caller
  // then carries into the next larger unit.
  for (unsigned v = from; v <= last && v < N; ++v)
    if (bits.test(v)) return v;
  return std::nullopt;
}

}  // namespace

std::optional<CronExpression> CronExpression::parse(std::string_view text) {
  std::vector<std::string_view> fields;
  // Trimming on each pass swallows runs of blanks, so they never produce empty fields.
  for (text = utils::trim_ascii(text); !text.empty(); text = utils::trim_ascii(text)) {
    const auto blank = text.find_first_of(" \t\n\v\f\r");
    fields.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank);
  }
  if (fields.size() != 7) return std::nullopt;
  CronExpression e;
  const bool read = cron_fill(e.seconds_, fields[0], {0, 59}) && cron_fill(e.minutes_, fields[1], {0, 59}) &&
                    cron_fill(e.hours_, fields[2], {0, 23}) && cron_fill(e.days_, fields[3], {1, 31}) &&
                    cron_fill(e.months_, fields[4], {1, 12, kCronMonthNames.data(), kCronMonthNames.size()}) &&
                    cron_fill(e.weekdays_, fields[5], {1, 7, kCronWeekdayNames.data(), kCronWeekdayNames.size()}) &&
                    cron_fill(e.years_, fields[6], {kFirstYear, kLastYear}, kFirstYear);
  if (!read) return std::nullopt;
  e.any_year_ = fields[6] == "*" || fields[6] == "?";
  return e;
}

std::optional<sys_seconds> CronExpression::next_after(sys_seconds after) const {
  // Each step moves to the start of the next candidate of the first field
  // that does not match, so a search costs calendar units, not minutes.
  sys_seconds t = after + seconds{1};
  // Without this bound, an impossible date such as day 30 of month 2 in any year would keep the
  // loop running.
  const int last_year = static_cast<int>(year_month_day(floor<days>(t)).year()) + 400;
  // With second 0, minute 30 and hour 9 on any day, a start at 10:15:21 jumps to the next
  // midnight, then to 09:00, then to 09:30:00, which is returned.
  for (;;) {
    const sys_days today = floor<days>(t);
    const year_month_day ymd(today);
    const int y = static_cast<int>(ymd.year());
    const unsigned mo = static_cast<unsigned>(ymd.month());
    if (y > last_year || (!any_year_ && y > kLastYear)) return std::nullopt;
    const auto next_year = [&] { return sys_seconds(sys_days(year_month_day(ymd.year() + years{1}, January, day{1}))); };
    // The comparison with kFirstYear comes first so that the index cannot be negative; years past
    // the last one have already returned above.
    if (!any_year_ && (y < kFirstYear || !years_.test(static_cast<std::size_t>(y - kFirstYear)))) {
      t = next_year();
      continue;
    }
    if (!months_.test(mo)) {
      // With months 3 and 9 allowed, May moves to 1 September and October to 1 January of the next
      // year.
      auto m = cron_next_set(months_, mo + 1, 12);
      t = m ? sys_seconds(sys_days(year_month_day(ymd.year(), month{*m}, day{1}))) : next_year();
      continue;
    }
    const unsigned weekday_number = weekday(today).c_encoding() + 1;  // 1 is Sunday
    // Day of month and weekday must both match, so "13" with "fri" means Friday the 13th. Days
    // advance singly, since weekday and month length depend on the date.
    if (!days_.test(static_cast<unsigned>(ymd.day())) || !weekdays_.test(weekday_number)) {
      t = sys_seconds(today + days{1});
      continue;
    }
    const hh_mm_ss<seconds> tod(t - today);
    const auto h = static_cast<unsigned>(tod.hours().count());
    const auto mi = static_cast<unsigned>(tod.minutes().count());
    const auto s = static_cast<unsigned>(tod.seconds().count());
    if (!hours_.test(h)) {
      auto next = cron_next_set(hours_, h + 1, 23);
      // Landing on the full hour resets minutes and seconds, so no earlier match within that hour
      // is skipped.
      t = next ? sys_seconds(today + hours{*next}) : sys_seconds(today + days{1});
      continue;
    }
    if (!minutes_.test(mi)) {
      auto next = cron_next_set(minutes_, mi + 1, 59);
      // Hour 23 plus one is the next midnight, whose date is then checked afresh.
      t = next ? sys_seconds(today + hours{h} + minutes{*next}) : sys_seconds(today + hours{h + 1});
      continue;
    }
    if (!seconds_.test(s)) {
      auto next = cron_next_set(seconds_, s + 1, 59);
      const sys_seconds minute_start = today + hours{h} + minutes{mi};
      t = next ? minute_start + seconds{*next} : minute_start + minutes{1};
      continue;
    }
    return t;
  }
}

}  // namespace zq::services::cron
