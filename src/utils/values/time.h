// Timestamps: UTC instants with nanosecond precision. Records write them as
// RFC 3339 ending in "Z" with the shortest exact fraction; the database stores
// "YYYY-MM-DD HH:MM:SS.SSS" text, and both forms are read back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zq::utils {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();

// "2026-01-02T03:04:05Z", "...05.120Z", "...05.000001Z", "...05.000000001Z":
// 0, 3, 6 or 9 fraction digits, the fewest that keep the value exact.
std::string format_rfc3339(Timestamp t);

// The form bound into SQL statements: RFC 3339 with the "+00:00" offset.
std::string format_rfc3339_offset(Timestamp t);

// Reads "YYYY-MM-DD HH:MM:SS[.fff…]" (taken as UTC), the same with "T", and
// RFC 3339 with "Z" or a numeric offset. Nothing when the text is neither.
std::optional<Timestamp> parse_timestamp(std::string_view text);

// RFC 3339 only: the same, but a time without "Z" or an offset is refused.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace zq::utils
