// Network routes under /network: how this instance is reached (addresses,
// ports, its peer id), the peers LAN discovery found and the peers linked
// now, and linking to or unlinking from a peer. They reach the peer link only
// through the channel service's slots, either of which may be empty; every
// answer, failures included, is status 200 in the envelope. Stateless.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zq::server::routes::network {

http::Router router(const AppState& state);

// A port variable's text: white space trimmed, decimal with an optional plus
// sign, at most 65535; none for anything else.
std::optional<std::uint16_t> read_port(std::string_view text);

}  // namespace zq::server::routes::network
