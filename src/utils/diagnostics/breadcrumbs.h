// The crash-report client's breadcrumbs: the last kMaxBreadcrumbs log
// messages at info level and above, oldest first, kept as the program runs
// so that a crash report shows what led to it. Entries live in fixed slots,
// so the fatal-signal handler can write them without allocating; a spin flag
// guards the ring, and the crash paths only try it once (a thread that died
// holding it leaves its crash without breadcrumbs rather than hung).
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace zq::utils::sentry {

inline constexpr std::size_t kMaxBreadcrumbs = 100;
// Longer messages are cut (at a character boundary).
inline constexpr std::size_t kBreadcrumbBytes = 480;

enum class BreadcrumbLevel : std::uint8_t { info, warning, error, fatal };
std::string_view breadcrumb_level_text(BreadcrumbLevel level);  // "info", "warning", "error", "fatal"

struct Breadcrumb {
  std::int64_t unix_ms = 0;
  BreadcrumbLevel level = BreadcrumbLevel::info;
  std::string message;
};

void add_breadcrumb(BreadcrumbLevel level, std::string_view message);

// Oldest first; empty when the ring is busy and `wait` is false.
std::vector<Breadcrumb> breadcrumbs(bool wait = true);

// Writes the ring to `fd` as "crumb <unix ms> <level> <length>\n<bytes>\n"
// records, oldest first, with write(2) only: async-signal-safe. Writes
// nothing when the ring is busy.
void write_breadcrumbs(int fd);

// The sink the logging set-up adds: every message at info level and above
// becomes a breadcrumb.
std::shared_ptr<spdlog::sinks::sink> breadcrumb_sink();

}  // namespace zq::utils::sentry
