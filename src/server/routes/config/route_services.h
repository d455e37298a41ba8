// What the settings routes reach beyond the route state's services: the
// shared API's sign-in state, the peer-to-peer channel, the automatic project
// setup and the machine probe. Until the local deployment supplies them the
// defaults stand in: signed out, no transport (a start fails clearly), no
// project setup. Tests set their own. Immutable once the router is built;
// the functions must be thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "server/routes/config/environment.h"

namespace zq::server::routes::config {

struct RouteServices {
  // {"status":"loggedout"} or {"status":"loggedin","profile":{…}}; may reach the network.
  std::function<boost::asio::awaitable<nlohmann::ordered_json>()> login_status;
  // How long GET /api/info waits for the sign-in state before answering signed out.
  std::chrono::milliseconds login_status_limit = std::chrono::seconds(2);
  std::function<bool()> p2p_transport_attached;
  // Builds and attaches the transport (with mDNS discovery when asked); the error's text.
  std::function<boost::asio::awaitable<std::expected<void, std::string>>(std::optional<std::string> relay_url,
                                                                           bool mdns_enabled)>
      start_p2p_transport;
  std::function<boost::asio::awaitable<void>()> trigger_auto_project_setup;
  OsProbe os_probe;

  // The stand-ins described above, and the machine's own probe.
  static RouteServices defaults();
};

}  // namespace zq::server::routes::config
