// Choosing the backend's port: 19420, else the first free port of 19421 to
// 19429, else one the system assigns. A port is only probed, not reserved.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace zq::desktop {

inline constexpr std::uint16_t kPreferredBackendPort = 19420;
inline constexpr std::uint16_t kFallbackFirst = 19421;
inline constexpr std::uint16_t kFallbackLast = 19429;

// True when a listening socket can be opened on host:port (closed at once).
bool port_is_free(std::string_view host, std::uint16_t port);

// A free port the system assigns on `host`. Throws std::runtime_error
// "Failed to bind to address" when none binds.
std::uint16_t os_assigned_port(std::string_view host);

// Throws as os_assigned_port when not even port 0 binds.
std::uint16_t choose_port(std::string_view host, std::uint16_t preferred = kPreferredBackendPort,
                          std::uint16_t fallback_first = kFallbackFirst, std::uint16_t fallback_last = kFallbackLast);

}  // namespace zq::desktop
