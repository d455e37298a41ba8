// QuicPeerTransport: the peer transport on QUIC (ngtcp2 with GnuTLS) over
// direct UDP. One endpoint per transport with a fresh Ed25519 identity; a
// peer's id is the key it proves in the handshake. Peers are dialled at the
// addresses the address book holds; only peers the local user admitted
// (by connecting to them) are kept. One strand owns the socket, the
// connections and the registry; the admitted set, the address book and the
// listing of connected peers sit under small mutexes that no wait holds.
#pragma once

#include "p2p/transport.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace zq::p2p {

struct EndpointOptions {
  // The address the UDP socket binds; "::" takes every interface (IPv4 too).
  std::string bind_address = "::";
  std::chrono::milliseconds idle_timeout{30'000};
};

class QuicPeerTransport final : public Transport {
 public:
  // Binds the endpoint on `executor`'s runtime and starts receiving.
  static boost::asio::awaitable<std::expected<std::shared_ptr<QuicPeerTransport>, P2pError>> create(
      boost::asio::any_io_executor executor, P2pConfig config, EndpointOptions options = {});
  ~QuicPeerTransport() override;

  boost::asio::awaitable<Result> connect_to_peer(std::string peer_id) override;
  boost::asio::awaitable<Result> disconnect_peer(std::string peer_id) override;
  boost::asio::awaitable<Result> send_frame(std::string peer_id, const Frame& frame) override;
  utils::Broadcast<IncomingMessage>::Receiver subscribe() override;
  std::string local_id() const override;
  boost::asio::awaitable<std::expected<std::string, P2pError>> local_addr() override;
  std::vector<PeerInfo> connected_peers() const override;
  boost::asio::awaitable<void> shutdown() override;
  void add_peer_address(const std::string& peer_id, PeerAddress address) override;
  bool is_admitted(const std::string& peer_id) const override;
  std::uint16_t bound_port() const override;

  // Writes `bytes` as they are on a new stream to the peer: the layer under
  // send_frame, which tests use to send what no encoder writes.
  boost::asio::awaitable<Result> send_stream(std::string peer_id, std::vector<std::uint8_t> bytes);
  // Closes the socket without telling any peer, as a crashed process would.
  void drop_socket_for_testing();

  struct Core;

 private:
  explicit QuicPeerTransport(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace zq::p2p
