// ChannelService: the deployment's one place for the peer link. Three slots,
// each filled when its part starts and replaced by a later start: the peer
// transport, the LAN discovery and the skill host's JSON-RPC client. It
// starts the transport (with the listener that answers linked peers and,
// when asked, the discovery) and, at the deployment's end, shuts down every
// transport and discovery it started. Thread-safe: each slot has a mutex held
// only to copy or replace its pointer; readers call through their copy, so a
// call in flight keeps its part alive. A state without peer-to-peer holds one
// with empty slots.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"

namespace zq::p2p {
class Transport;
class Discovery;
}  // namespace zq::p2p
namespace zq::services::skills {
class JsonRpcClient;
}
namespace zq::services::container {
class ContainerService;
}
namespace zq::utils {
class TaskGroup;
}

namespace zq::services::channel {

struct PeerConstructors;  // services/peers/channel/peer_constructors.h

class ChannelService : public std::enable_shared_from_this<ChannelService> {
 public:
  // `containers` and `background` carry the board's task deletion, which a
  // peer's "tasks.delete" uses. Without `constructors`: the QUIC transport and
  // the mDNS discovery. The transports and their listeners run on `executor`;
  // without one, where start_transport runs.
  ChannelService(std::shared_ptr<container::ContainerService> containers, std::shared_ptr<utils::TaskGroup> background,
                 std::shared_ptr<const PeerConstructors> constructors = nullptr,
                 std::optional<boost::asio::any_io_executor> executor = std::nullopt);
  ~ChannelService();
  ChannelService(const ChannelService&) = delete;
  ChannelService& operator=(const ChannelService&) = delete;

  void set_transport(std::shared_ptr<p2p::Transport> transport);
  void set_discovery(std::shared_ptr<p2p::Discovery> discovery);
  // Hands the running skill host's client to the bridge, which sends peers'
  // channel messages on through it.
  void set_rpc(std::shared_ptr<skills::JsonRpcClient> rpc);

  // Copies of the slots; null while the part is not there.
  std::shared_ptr<p2p::Transport> transport() const;
  std::shared_ptr<p2p::Discovery> discovery() const;
  std::shared_ptr<skills::JsonRpcClient> rpc() const;
  bool transport_attached() const { return transport() != nullptr; }

  // Builds the transport (the relay given, else the default relays), attaches
  // it and starts its inbound listener over `db`; with `mdns_enabled`, then
  // builds, starts and attaches the discovery, whose failures only warn. The
  // transport's construction error's text on failure, with nothing attached.
  // Without `lan_accessible` the endpoint binds loopback only. At most one
  // transport runs: a start while one starts or is attached does nothing.
  boost::asio::awaitable<std::expected<void, std::string>> start_transport(std::optional<std::string> relay_url,
                                                                           bool mdns_enabled, db::Pool db,
                                                                           bool lan_accessible);
  // Detaches the discovery and the transport and stops them: peer-to-peer
  // switched off, no peer keeps any access. Nothing attached: nothing done.
  boost::asio::awaitable<void> stop_transport();

  // Stops every discovery and shuts down every transport started here (which
  // ends their listeners), then waits for the listeners within `limit`.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

 private:
  const std::shared_ptr<container::ContainerService> containers_;
  const std::shared_ptr<utils::TaskGroup> background_;
  const std::shared_ptr<const PeerConstructors> constructors_;  // never null
  const std::optional<boost::asio::any_io_executor> executor_;

  mutable std::mutex transport_mutex_;
  std::shared_ptr<p2p::Transport> transport_;  // guarded by transport_mutex_
  mutable std::mutex discovery_mutex_;
  std::shared_ptr<p2p::Discovery> discovery_;  // guarded by discovery_mutex_
  mutable std::mutex rpc_mutex_;
  std::shared_ptr<skills::JsonRpcClient> rpc_;  // guarded by rpc_mutex_

  // What start_transport started, for shutdown: weak, so a part replaced in
  // its slot lives only as long as its own users (a listener) keep it.
  std::mutex started_mutex_;
  std::vector<std::weak_ptr<p2p::Transport>> started_transports_;   // guarded by started_mutex_
  std::vector<std::weak_ptr<p2p::Discovery>> started_discoveries_;  // guarded by started_mutex_
  const std::unique_ptr<utils::TaskGroup> listeners_;
  std::atomic<bool> starting_{false};  // a start_transport is running
};

}  // namespace zq::services::channel
