// Raising the soft limit of open files so that many agents, worktrees and
// connections fit. Called once at the server's start; not thread-safe
// against other changes of the limit.
#pragma once

#include <cstdint>
#include <optional>

namespace zq::desktop {

inline constexpr std::uint64_t kFdLimitTarget = 10240;

// The soft limit to set, or nothing when `soft` already suffices.
std::optional<std::uint64_t> fd_limit_target(std::uint64_t soft, std::uint64_t hard);

// Logs what it did; never fails the start.
void raise_fd_limit();

}  // namespace zq::desktop
