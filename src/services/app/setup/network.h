// The network region: which of the regional npm mirror and the public npm
// registry answers, and which answers faster. Stateless; safe from any task.
#pragma once

#include "services/app/setup/records.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zq::services::setup::network {

inline constexpr std::chrono::seconds kProbeTimeout{5};

// Milliseconds until a HEAD request to `url` answered 200 to 399 (redirects
// not followed); nothing for any other answer, a failure or the time-out.
boost::asio::awaitable<std::optional<std::uint64_t>> probe_latency(std::string url, std::chrono::milliseconds timeout);

// Both registries probed at once at "/-/ping".
boost::asio::awaitable<NetworkRegion> detect_region(SetupSettings settings);

// The rule: the faster of two reachable endpoints (a tie is OVERSEAS), the
// only reachable one, else UNKNOWN. Logs its reasoning.
NetworkRegion decide_region(std::optional<std::uint64_t> china_ms, std::optional<std::uint64_t> overseas_ms);

}  // namespace zq::services::setup::network
