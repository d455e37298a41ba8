// MdnsDiscovery: LAN discovery on the embedded mDNS/DNS-SD stack (avahi-core,
// no daemon): advertises this endpoint as "_zelqo-p2p._tcp" with its id in
// TXT, browses the same type, resolves what it finds and lists every other
// installation. The stack runs on its own threaded poll; every call into it
// from another thread holds the poll's lock. The poll thread is the only
// writer of the peer list, which readers copy under a lock they only try.
// Discovery grants nothing: a peer is listed and its address handed on.
#pragma once

#include "p2p/mdns/discovery.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zq::p2p {

// Where a resolved peer's endpoint can be dialled: its id, address text and
// the port its advertisement carries. Called on the discovery's thread.
using ResolvedPeerCallback = std::function<void(const std::string& endpoint_id, const std::string& host, std::uint16_t port)>;

class MdnsDiscovery final : public Discovery {
 public:
  // Nothing is sent before start. `port` is the one the service record
  // carries (the transport's UDP port).
  static std::expected<std::shared_ptr<MdnsDiscovery>, P2pError> create(std::string endpoint_id, std::string addr,
                                                                       std::uint16_t port,
                                                                       std::optional<std::string> display_name,
                                                                       ResolvedPeerCallback on_resolved = {});
  ~MdnsDiscovery() override;

  boost::asio::awaitable<Result> start() override;
  boost::asio::awaitable<Result> stop() override;
  std::vector<DiscoveredPeer> discovered_peers() const override;

  struct Core;

 private:
  explicit MdnsDiscovery(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};

// "zelqo-" and the first 8 bytes of the id (the whole id when shorter).
std::string mdns_instance_name(const std::string& endpoint_id);

}  // namespace zq::p2p
