// Cron expressions of seven fields (second, minute, hour, day of month,
// month, day of week, year), evaluated in UTC. Each field takes "*", "?",
// numbers, ranges "a-b", steps "/n" (n > 0) and comma-separated lists; months
// and days of the week also take English names in any letter case. Days of
// the week run 1 to 7 from Sunday. A time matches when every field matches.
// Pure; thread-safe.
#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string_view>

namespace zq::services::cron {

class CronExpression {
 public:
  // None when the text is not seven valid fields.
  static std::optional<CronExpression> parse(std::string_view text);

  // The first matching whole second strictly after `after`; none when no
  // time matches within one 400-year Gregorian cycle from there (which
  // repeats the calendar, so nothing ever will) or years given run out.
  std::optional<std::chrono::sys_seconds> next_after(std::chrono::sys_seconds after) const;

  static constexpr int kFirstYear = 1970;
  static constexpr int kLastYear = 2099;

 private:
  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_;      // 1..31
  std::bitset<13> months_;    // 1..12
  std::bitset<8> weekdays_;   // 1..7, 1 is Sunday
  std::bitset<kLastYear - kFirstYear + 1> years_;
  bool any_year_ = false;     // "*" or "?": not bounded by the years above
};

}  // namespace zq::services::cron
