/*
 * Raises the soft limit of open files towards a fixed target, as far as the hard limit allows, and
 * never lowers it.
 */
#include "desktop/fd_limit.h"

#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zq::desktop {

// With soft 256 and hard 4096 the target is 4096; once soft is 4096 too, there is nothing to do.
std::optional<std::uint64_t> fd_limit_target(std::uint64_t soft, std::uint64_t hard) {
  auto target = std::min(hard, kFdLimitTarget);
  if (soft >= target) return std::nullopt;
  return target;
}

void raise_fd_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    spdlog::warn("Failed to query FD limit: {}", std::strerror(errno));
    return;
  }
  auto target = fd_limit_target(limit.rlim_cur, limit.rlim_max);
  if (!target) {
    spdlog::debug("FD limit already sufficient: soft={}, hard={}", limit.rlim_cur, limit.rlim_max);
    return;
  }
  auto old = limit.rlim_cur;
  // Only the soft value changes: raising it up to the hard limit needs no privilege.
  limit.rlim_cur = *target;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    spdlog::warn("Failed to raise FD limit from {} to {}: {}", old, *target, std::strerror(errno));
    return;
  }
  spdlog::info("Raised FD limit: {} -> {} (hard: {})", old, *target, limit.rlim_max);
}

}  // namespace zq::desktop
