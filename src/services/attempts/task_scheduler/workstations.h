// How many scheduled attempts may run at once, from the machine's physical
// memory. The memory size comes as the decimal text the platform gives, so
// one reading of that text serves every platform and its tests. Called once,
// while the deployment starts; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq::services::task_scheduler {

// The physical memory in bytes as decimal text; nothing when it cannot be
// learned. Linux asks sysconf; macOS runs `sysctl -n hw.memsize` and waits.
std::optional<std::string> physical_memory_text();

// The limit for that text, logged: 2 GiB are kept back and each workstation
// is reckoned at 500 MiB, clamped to 1..8; 2 (with a warning) when the text
// is missing, not UTF-8, not a nonzero unsigned 64-bit decimal number after
// trimming (a leading "+" allowed).
std::uint32_t max_workstations_for(std::optional<std::string_view> memory_text);

// max_workstations_for(physical_memory_text()).
std::uint32_t calculate_max_workstations();

}  // namespace zq::services::task_scheduler
