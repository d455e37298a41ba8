// The peer transport's interface and its values: the configuration, a frame
// received from a peer, a connected peer. Implemented by QuicPeerTransport;
// shared by reference counting between the deployment, the channel service
// and the transport's own tasks. Every operation may be called from any task
// or thread at once.
#pragma once

#include "p2p/frame.h"
#include "p2p/p2p_error.h"
#include "utils/async/broadcast.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zq::p2p {

// The only application protocol an endpoint offers and accepts.
std::string default_alpn();

struct P2pConfig {
  std::string alpn = default_alpn();
  std::optional<std::string> relay_url;
  std::uint64_t connect_timeout_ms = 10'000;
  std::uint64_t max_peers = 30;  // carried; nothing reads it
  bool enabled = false;
  bool mdns_enabled = true;
  // The machine is not reachable from the LAN (the API binds loopback): the
  // endpoint binds the loopback address only, never every interface.
  bool loopback_only = false;
};

struct IncomingMessage {
  std::string peer_id;  // the key the sender proved in its handshake
  Frame frame;
};

struct PeerInfo {
  std::string peer_id;
  std::optional<std::string> display_name;
  bool connected = true;
  std::optional<std::uint64_t> latency_ms;
};

// A peer's UDP address as the address book holds it.
struct PeerAddress {
  std::string host;  // IPv4 or IPv6 literal
  std::uint16_t port = 0;
  bool operator==(const PeerAddress&) const = default;
};

class Transport {
 public:
  using Result = std::expected<void, P2pError>;
  virtual ~Transport() = default;

  // Admits the peer, then dials the addresses the book knows for it.
  virtual boost::asio::awaitable<Result> connect_to_peer(std::string peer_id) = 0;
  // Closes the connection and withdraws the admission.
  virtual boost::asio::awaitable<Result> disconnect_peer(std::string peer_id) = 0;
  virtual boost::asio::awaitable<Result> send_frame(std::string peer_id, const Frame& frame) = 0;
  virtual utils::Broadcast<IncomingMessage>::Receiver subscribe() = 0;
  virtual std::string local_id() const = 0;
  virtual boost::asio::awaitable<std::expected<std::string, P2pError>> local_addr() = 0;
  // Never waits: empty while the registry is being changed.
  virtual std::vector<PeerInfo> connected_peers() const = 0;
  virtual boost::asio::awaitable<void> shutdown() = 0;

  // Where a peer can be dialled (LAN discovery fills this).
  virtual void add_peer_address(const std::string& peer_id, PeerAddress address) = 0;
  // Whether the local user linked this peer id (the check every sender passes).
  virtual bool is_admitted(const std::string& peer_id) const = 0;
  // The UDP port the endpoint is bound to, which discovery advertises.
  virtual std::uint16_t bound_port() const = 0;
};

}  // namespace zq::p2p
