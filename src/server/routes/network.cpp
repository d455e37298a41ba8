#include "server/routes/network.h"

#include <boost/describe.hpp>

#include <charconv>

#include "p2p/mdns/discovery.h"
#include "p2p/transport.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "utils/net/local_ips.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::server::routes::network {

using boost::asio::awaitable;

struct NetworkInfo {
  std::vector<std::string> local_ips;
  std::uint16_t backend_port = 0;
  std::optional<std::uint16_t> frontend_port;
  bool lan_accessible = false;
  std::optional<std::string> p2p_node_id;
};
BOOST_DESCRIBE_STRUCT(NetworkInfo, (), (local_ips, backend_port, frontend_port, lan_accessible, p2p_node_id))

struct DiscoveredPeerDto {
  std::string endpoint_id;
  std::optional<std::string> display_name;
  std::string addr;
  std::string source;
};
BOOST_DESCRIBE_STRUCT(DiscoveredPeerDto, (), (endpoint_id, display_name, addr, source))

struct ConnectedPeerDto {
  std::string id;
  std::optional<std::string> display_name;
  bool connected = true;
  std::optional<std::uint64_t> latency_ms;
};
BOOST_DESCRIBE_STRUCT(ConnectedPeerDto, (), (id, display_name, connected, latency_ms))

struct PeersInfo {
  std::vector<DiscoveredPeerDto> discovered;
  std::vector<ConnectedPeerDto> connected;
};
BOOST_DESCRIBE_STRUCT(PeersInfo, (), (discovered, connected))

struct ConnectRequest {
  std::string peer_id;
};
BOOST_DESCRIBE_STRUCT(ConnectRequest, (), (peer_id))

std::optional<std::uint16_t> read_port(std::string_view text) {
  text = utils::trim_ascii(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return port;
}

namespace {

// A variable that is set and reads as text.
std::optional<std::string> network_env_text(std::string_view name) {
  auto value = utils::env::get(name);
  if (value && !utils::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> network_env_port(const std::optional<std::string>& value) {
  return value ? read_port(*value) : std::nullopt;
}

http::Response network_p2p_failure(std::string_view text) { return refused("p2p error: " + std::string(text)); }

http::Response network_done() {
  return http::Response::json(200, utils::json::to_json(utils::ApiResponse<utils::Unit>::success()));
}

awaitable<http::Response> network_info(const AppState& state, http::Request&) {
  NetworkInfo info;
  // /proc/net/route and the interfaces are read on the blocking pool.
  auto collecting = blocking([&state] { return utils::collect_local_ips(state.address_probe); });
  info.local_ips = co_await std::move(collecting);
  // PORT counts only when BACKEND_PORT is not there at all.
  auto backend = network_env_text("BACKEND_PORT");
  info.backend_port = network_env_port(backend ? backend : network_env_text("PORT")).value_or(0);
  info.frontend_port = network_env_port(network_env_text("FRONTEND_PORT"));
  // Unset, the server binds loopback.
  info.lan_accessible = network_env_text("HOST").value_or("127.0.0.1") == "0.0.0.0";
  if (auto transport = state.channel_service->transport()) info.p2p_node_id = transport->local_id();
  co_return ok(std::move(info));
}

awaitable<http::Response> list_peers(const AppState& state, http::Request&) {
  PeersInfo peers;
  if (auto discovery = state.channel_service->discovery())
    for (auto& p : discovery->discovered_peers())
      peers.discovered.push_back({std::move(p.endpoint_id), std::move(p.display_name), std::move(p.addr),
                                  std::string(p2p::to_string(p.source))});
  if (auto transport = state.channel_service->transport())
    for (auto& p : transport->connected_peers())
      peers.connected.push_back({std::move(p.peer_id), std::move(p.display_name), p.connected, p.latency_ms});
  co_return ok(std::move(peers));
}

awaitable<http::Response> connect_peer(const AppState& state, http::Request& req) {
  auto body = http::json_body<ConnectRequest>(req);
  if (!body) co_return std::move(body.error());
  // The copy keeps the transport alive until the link is made, whatever the slot holds meanwhile.
  auto transport = state.channel_service->transport();
  if (!transport) co_return network_p2p_failure("p2p transport not available");
  auto connecting = transport->connect_to_peer(std::move(body->peer_id));
  auto linked = co_await std::move(connecting);
  if (!linked) co_return network_p2p_failure(linked.error().to_string());
  co_return network_done();
}

// Its failures answer failure statuses: a peer not linked is not there (404),
// a transport switched off cannot serve (503).
awaitable<http::Response> disconnect_peer(const AppState& state, http::Request& req) {
  std::string peer_id(req.param("peer_id").value_or(""));
  auto transport = state.channel_service->transport();
  if (!transport)
    co_return http::Response::json(
        503, utils::json::to_json(utils::ApiResponse<utils::Unit>::error("p2p error: p2p transport not available")));
  auto disconnecting = transport->disconnect_peer(std::move(peer_id));
  auto unlinked = co_await std::move(disconnecting);
  if (!unlinked) {
    const std::string text = "p2p error: " + unlinked.error().to_string();
    if (unlinked.error().is<p2p::P2pError::PeerNotFound>()) co_return ApiError::not_found(text).into_response();
    co_return ApiError::internal(text).into_response();
  }
  co_return network_done();
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/network/info", bind<network_info>(state))
      .get("/network/peers", bind<list_peers>(state))
      .post("/network/peers/connect", bind<connect_peer>(state))
      .post("/network/peers/{peer_id}/disconnect", bind<disconnect_peer>(state));
  return r;
}

}  // namespace zq::server::routes::network
