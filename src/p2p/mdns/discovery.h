// LAN discovery's interface and values: a peer seen on the local network and
// where its listing came from. Implemented by MdnsDiscovery. Every operation
// may be called from any task or thread.
#pragma once

#include "p2p/p2p_error.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::p2p {

inline constexpr std::string_view kMdnsServiceType = "_zelqo-p2p._tcp.local.";

enum class DiscoverySource { Mdns, Relay, Manual };
std::string_view to_string(DiscoverySource source);

struct DiscoveredPeer {
  std::string endpoint_id;
  std::string addr;  // empty when the advertisement carries none
  std::optional<std::string> display_name;
  DiscoverySource source = DiscoverySource::Mdns;
  bool operator==(const DiscoveredPeer&) const = default;
};

class Discovery {
 public:
  using Result = std::expected<void, P2pError>;
  virtual ~Discovery() = default;
  virtual boost::asio::awaitable<Result> start() = 0;
  virtual boost::asio::awaitable<Result> stop() = 0;
  // Never waits: empty while the list is being changed. Kept after stop.
  virtual std::vector<DiscoveredPeer> discovered_peers() const = 0;
};

}  // namespace zq::p2p
