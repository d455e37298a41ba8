#include "server/routes/config/route_services.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::config {

namespace {

boost::asio::awaitable<nlohmann::ordered_json> signed_out() { co_return nlohmann::ordered_json{{"status", "loggedout"}}; }

boost::asio::awaitable<std::expected<void, std::string>> no_transport(std::optional<std::string>, bool) {
  co_return std::unexpected(std::string("the peer-to-peer transport is not available in this build"));
}

boost::asio::awaitable<void> no_project_setup() { co_return; }

}  // namespace

RouteServices RouteServices::defaults() {
  return {.login_status = signed_out,
          .p2p_transport_attached = [] { return false; },
          .start_p2p_transport = no_transport,
          .trigger_auto_project_setup = no_project_setup,
          .os_probe = [] { return probe_os(); }};
}

}  // namespace zq::server::routes::config
