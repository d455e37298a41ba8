/*
 * Converts between UTC time points in nanoseconds and RFC 3339 text. Both formatters share one
 * routine and differ only in how they write the zone. The parser checks the fixed date and time
 * fields first, then an optional fraction and zone, and subtracts the offset so that its result is
 * UTC; text it cannot read gives nullopt.
 */
#include "utils/time.h"

#include <fmt/format.h>

#include <cctype>

namespace zq::utils {

namespace {

using namespace std::chrono;

// Reads exactly `n` digits. After a false return `out` may be untouched or hold a partial number,
// so use it only on success.
bool read_digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string format_base(Timestamp t, bool zulu) {
  // Rounding down, not towards zero, keeps the time of day non-negative for dates before 1970.
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> hms{t - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  auto ns = hms.subseconds().count();
  // Picks 3, 6 or 9 digits, the fewest that lose nothing: 120'000'000 ns gives ".120" and
  // 123'456'700 ns gives ".123456700".
  if (ns != 0) {
    if (ns % 1'000'000 == 0) out += fmt::format(".{:03}", ns / 1'000'000);
    else if (ns % 1'000 == 0) out += fmt::format(".{:06}", ns / 1'000);
    else out += fmt::format(".{:09}", ns);
  }
  out += zulu ? "Z" : "+00:00";
  return out;
}

}  // namespace

Timestamp now_utc() { return time_point_cast<nanoseconds>(system_clock::now()); }

std::string format_rfc3339(Timestamp t) { return format_base(t, true); }

std::string format_rfc3339_offset(Timestamp t) { return format_base(t, false); }

std::optional<Timestamp> parse_timestamp(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The length test has to stand before s[4]: evaluation stops at the first failure, so the
  // separators are indexed only when all 19 characters exist.
  if (!read_digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, mo) ||
      s[7] != '-' || !read_digits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T' && s[10] != 't') ||
      !read_digits(s, 11, 2, h) || s[13] != ':' || !read_digits(s, 14, 2, mi) || s[16] != ':' ||
      !read_digits(s, 17, 2, sec))
    return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() rejects dates such as 30 February. Second 60 is let through for leap seconds and rolls
  // over into the next minute in the sum below.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit counts 100 ms, so ".5" gives 500'000'000. After nine digits the scale is 0,
    // and further digits are dropped without overflow.
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      frac_ns += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // Text without a zone is taken as UTC.
  minutes offset{0};
  if (pos < s.size()) {
    if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
      ++pos;
    } else if ((s[pos] == '+' || s[pos] == '-') && s.size() == pos + 6 && s[pos + 3] == ':') {
      int oh, om;
      if (!read_digits(s, pos + 1, 2, oh) || !read_digits(s, pos + 4, 2, om)) return std::nullopt;
      offset = hours{oh} + minutes{om};
      if (s[pos] == '-') offset = -offset;
      pos = s.size();
    } else {
      return std::nullopt;
    }
  }
  Timestamp t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{frac_ns};
  // 05:04:05+02:00 is two hours ahead of UTC and becomes 03:04:05.
  return t - offset;
}

}  // namespace zq::utils
