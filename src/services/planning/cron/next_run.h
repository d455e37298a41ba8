// When a cron job is next due after a run at base time B, by its schedule:
//   "every" N  B + N seconds (N a signed decimal integer > 0, nothing else);
//   "at" T     T when strictly later than B;
//   "cron" E   the first instant strictly later than B matching the
//              five-field expression E (minute, hour, day of month, month,
//              day of week) on second 0 of its minute, in UTC.
// None for any other kind, a value that does not read, or a time past the
// range of timestamps. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/values/time.h"

namespace zq::services::cron {

std::optional<utils::Timestamp> compute_next_run(std::string_view kind, std::string_view value,
                                                 utils::Timestamp base);

// Why a schedule of a known kind could never run again after `now` (such a
// job would run once and then never again), for the routes to refuse; none
// when it can, and for a kind other than the three.
std::optional<std::string> schedule_error(std::string_view kind, std::string_view value, utils::Timestamp now);

}  // namespace zq::services::cron
