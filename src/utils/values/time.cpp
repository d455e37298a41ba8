/*
 * Converts between nanosecond UTC instants and text. The two writers share `format_base` and
 * differ in the suffix; the two readers share `time_parse` and differ in whether a zone is
 * required. Parsing collects date, time, fraction and offset separately and joins them into one
 * nanosecond count at the end, where overflow is checked.
 */
#include "utils/values/time.h"

#include <fmt/format.h>

#include <cctype>

namespace zq::utils {

namespace {

using namespace std::chrono;

// Checks the length before reading a character, so a caller may ask for digits past the end and
// get false. After a failure `out` may hold part of a number.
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
  // Split in whole seconds first: the day or second a time of 1677 falls in
  // begins before the earliest nanosecond count.
  std::int64_t secs = t.time_since_epoch().count() / 1'000'000'000;
  std::int64_t ns = t.time_since_epoch().count() % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. Half a second
  // before 1970 gives 0 s and -500000000 ns, which becomes -1 s and 500000000 ns and prints as
  // 23:59:59.500.
  if (ns < 0) {
    ns += 1'000'000'000;
    --secs;
  }
  const sys_seconds whole{seconds{secs}};
  const auto day = floor<days>(whole);
  year_month_day ymd{day};
  hh_mm_ss<seconds> hms{whole - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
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

namespace {

std::optional<Timestamp> time_parse(std::string_view s, bool need_zone) {
  int y, mo, d, h, mi, sec;
  // The length test must stay ahead of the direct reads of `s[4]` to `s[16]`; 19 is the length of
  // "YYYY-MM-DD HH:MM:SS".
  if (!read_digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !read_digits(s, 5, 2, mo) ||
      s[7] != '-' || !read_digits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T' && s[10] != 't') ||
      !read_digits(s, 11, 2, h) || s[13] != ':' || !read_digits(s, 14, 2, mi) || s[16] != ':' ||
      !read_digits(s, 17, 2, sec))
    return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Second 60 is let through for leap seconds and carries over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t frac_ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::int64_t scale = 100'000'000;
    // ".12" adds 100000000 and 20000000. After the ninth digit `scale` is 0, so further digits are
    // read but cut off, not rounded.
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      frac_ns += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  minutes offset{0};
  if (need_zone && pos == s.size()) return std::nullopt;
  if (pos < s.size()) {
    if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
      ++pos;
    } else if ((s[pos] == '+' || s[pos] == '-') && s.size() == pos + 6 && s[pos + 3] == ':') {
      int oh, om;
      if (!read_digits(s, pos + 1, 2, oh) || !read_digits(s, pos + 4, 2, om)) return std::nullopt;
      offset = hours{oh} + minutes{om};
      // The sign covers hours and minutes alike. The offset is subtracted below, so 05:04:05+02:00
      // becomes 03:04:05 UTC.
      if (s[pos] == '-') offset = -offset;
      pos = s.size();
    } else {
      return std::nullopt;
    }
  }
  // Whole seconds hold every calendar year; nanoseconds since 1970 end in
  // 1677 and 2262, so a time outside that is refused rather than wrapped.
  const seconds whole = sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{sec} - offset;
  // Before 1970 a second is borrowed for the fraction, so that the earliest
  // time that fits is not lost to the product alone.
  std::int64_t secs = whole.count();
  std::int64_t frac = frac_ns;
  // The earliest time arrives as -9223372037 s plus 145224192 ns and becomes -9223372036 s minus
  // 854775808 ns, so that both the product and the sum fit.
  if (secs < 0 && frac > 0) {
    ++secs;
    frac -= 1'000'000'000;
  }
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(secs, std::int64_t{1'000'000'000}, &ns) || __builtin_add_overflow(ns, frac, &ns))
    return std::nullopt;
  return Timestamp{nanoseconds{ns}};
}

}  // namespace

std::optional<Timestamp> parse_timestamp(std::string_view text) { return time_parse(text, false); }

std::optional<Timestamp> parse_rfc3339(std::string_view text) { return time_parse(text, true); }

}  // namespace zq::utils
