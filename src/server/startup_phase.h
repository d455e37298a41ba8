// STARTUP_PHASE: how far the backend's start has come, 0 to 5, written by the
// start-up with plain stores and read by /api/startup-status at any time.
// A relaxed atomic byte: readers only need some value already written.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace zq::server {

inline std::atomic<std::uint8_t> STARTUP_PHASE{0};

inline void set_startup_phase(std::uint8_t phase) { STARTUP_PHASE.store(phase, std::memory_order_relaxed); }
inline std::uint8_t startup_phase() { return STARTUP_PHASE.load(std::memory_order_relaxed); }

// "startingBackend", "backingUpData", "connectingServices", "preparingWorkspace",
// "loadingExtensions" for 0 to 4; "ready" above.
std::string_view phase_key(std::uint8_t phase);

}  // namespace zq::server
