// How the channel service builds a peer transport and a LAN discovery: the
// QUIC transport and the mDNS discovery, or what a test puts in their place.
// Plain values; the functions may be called from any task.
#pragma once

#include "p2p/mdns/mdns_discovery.h"
#include "p2p/transport.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zq::services::channel {

struct PeerConstructors {
  // The transport runs on `executor`.
  using TransportConstructor =
      std::function<boost::asio::awaitable<std::expected<std::shared_ptr<p2p::Transport>, p2p::P2pError>>(
          boost::asio::any_io_executor executor, p2p::P2pConfig config)>;
  // The endpoint id, the address advertised, the port the service record
  // carries, and where resolved peers' addresses go.
  using DiscoveryConstructor = std::function<std::expected<std::shared_ptr<p2p::Discovery>, p2p::P2pError>(
      std::string endpoint_id, std::string addr, std::uint16_t port, p2p::ResolvedPeerCallback on_resolved)>;

  TransportConstructor transport;
  DiscoveryConstructor discovery;

  static PeerConstructors quic_and_mdns();
};

}  // namespace zq::services::channel
