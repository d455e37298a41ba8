#include "services/peers/channel/channel_service.h"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "p2p/quic_peer_transport.h"
#include "services/peers/channel/inbound_listener.h"
#include "services/peers/channel/peer_constructors.h"
#include "services/peers/channel/peer_request_handler.h"
#include "utils/async/task_group.h"

namespace zq::services::channel {

namespace {

using boost::asio::awaitable;

awaitable<std::expected<std::shared_ptr<p2p::Transport>, p2p::P2pError>> channel_quic_transport(
    boost::asio::any_io_executor executor, p2p::P2pConfig config) {
  p2p::EndpointOptions options;
  if (config.loopback_only) options.bind_address = "127.0.0.1";
  auto creating = p2p::QuicPeerTransport::create(executor, std::move(config), std::move(options));
  auto made = co_await std::move(creating);
  if (!made) co_return std::unexpected(std::move(made.error()));
  co_return std::shared_ptr<p2p::Transport>(std::move(*made));
}

std::expected<std::shared_ptr<p2p::Discovery>, p2p::P2pError> channel_mdns_discovery(
    std::string endpoint_id, std::string addr, std::uint16_t port, p2p::ResolvedPeerCallback on_resolved) {
  auto made = p2p::MdnsDiscovery::create(std::move(endpoint_id), std::move(addr), port, std::nullopt,
                                         std::move(on_resolved));
  if (!made) return std::unexpected(std::move(made.error()));
  return std::shared_ptr<p2p::Discovery>(std::move(*made));
}

// The functions below are built outside the coroutines that use them.

// LAN discovery fills the transport's address book; a transport gone since takes nothing.
p2p::ResolvedPeerCallback channel_address_book_of(std::weak_ptr<p2p::Transport> transport) {
  return [transport = std::move(transport)](const std::string& id, const std::string& host, std::uint16_t port) {
    if (auto t = transport.lock()) t->add_peer_address(id, p2p::PeerAddress{host, port});
  };
}

RequestHandler channel_request_handler(PeerBoard board) {
  return [board = std::move(board)](std::string method, nlohmann::ordered_json params, std::uint64_t id) {
    return handle_request(board, id, std::move(method), std::move(params));
  };
}

RpcSource channel_rpc_source(std::weak_ptr<const ChannelService> service) {
  return [service = std::move(service)]() -> std::shared_ptr<skills::JsonRpcClient> {
    auto s = service.lock();
    return s ? s->rpc() : nullptr;
  };
}

}  // namespace

PeerConstructors PeerConstructors::quic_and_mdns() { return {channel_quic_transport, channel_mdns_discovery}; }

ChannelService::ChannelService(std::shared_ptr<container::ContainerService> containers,
                               std::shared_ptr<utils::TaskGroup> background,
                               std::shared_ptr<const PeerConstructors> constructors,
                               std::optional<boost::asio::any_io_executor> executor)
    : containers_(std::move(containers)),
      background_(std::move(background)),
      constructors_(constructors ? std::move(constructors)
                                 : std::make_shared<const PeerConstructors>(PeerConstructors::quic_and_mdns())),
      executor_(std::move(executor)),
      listeners_(std::make_unique<utils::TaskGroup>()) {}

ChannelService::~ChannelService() { listeners_->stop(); }

void ChannelService::set_transport(std::shared_ptr<p2p::Transport> transport) {
  std::shared_ptr<p2p::Transport> previous;  // released outside the lock
  {
    std::lock_guard lock(transport_mutex_);
    previous = std::exchange(transport_, std::move(transport));
  }
  spdlog::info("channel service: p2p transport attached");
}

void ChannelService::set_discovery(std::shared_ptr<p2p::Discovery> discovery) {
  std::shared_ptr<p2p::Discovery> previous;
  {
    std::lock_guard lock(discovery_mutex_);
    previous = std::exchange(discovery_, std::move(discovery));
  }
  spdlog::info("channel service: discovery attached");
}

void ChannelService::set_rpc(std::shared_ptr<skills::JsonRpcClient> rpc) {
  std::shared_ptr<skills::JsonRpcClient> previous;
  {
    std::lock_guard lock(rpc_mutex_);
    previous = std::exchange(rpc_, std::move(rpc));
  }
  spdlog::info("channel service: rpc client attached");
}

std::shared_ptr<p2p::Transport> ChannelService::transport() const {
  std::lock_guard lock(transport_mutex_);
  return transport_;
}

std::shared_ptr<p2p::Discovery> ChannelService::discovery() const {
  std::lock_guard lock(discovery_mutex_);
  return discovery_;
}

std::shared_ptr<skills::JsonRpcClient> ChannelService::rpc() const {
  std::lock_guard lock(rpc_mutex_);
  return rpc_;
}

awaitable<std::expected<void, std::string>> ChannelService::start_transport(std::optional<std::string> relay_url,
                                                                             bool mdns_enabled, db::Pool db,
                                                                             bool lan_accessible) {
  // At most one transport: a start while another runs, or after one is attached, does nothing.
  if (starting_.exchange(true)) co_return std::expected<void, std::string>{};
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{starting_};
  if (transport_attached()) co_return std::expected<void, std::string>{};
  p2p::P2pConfig config;
  config.loopback_only = !lan_accessible;
  config.alpn = p2p::default_alpn();
  config.relay_url = std::move(relay_url);
  config.connect_timeout_ms = 10'000;
  config.max_peers = 30;
  config.enabled = true;
  config.mdns_enabled = mdns_enabled;
  boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
  if (executor_) executor = *executor_;
  auto constructing = constructors_->transport(executor, std::move(config));
  auto made = co_await std::move(constructing);
  if (!made) co_return std::unexpected(made.error().to_string());
  std::shared_ptr<p2p::Transport> transport = std::move(*made);
  {
    std::lock_guard lock(started_mutex_);
    started_transports_.push_back(transport);
  }
  set_transport(transport);

  // Subscribed before anything else is awaited, so no frame is missed.
  listeners_->spawn(executor,
                    run_inbound_listener(transport->subscribe(), transport,
                                         channel_request_handler(PeerBoard{std::move(db), containers_, background_}),
                                         channel_rpc_source(weak_from_this())),
                    "p2p inbound listener");
  if (!mdns_enabled) co_return std::expected<void, std::string>{};

  const std::string id = transport->local_id();
  auto addressing = transport->local_addr();
  auto addr = co_await std::move(addressing);
  auto discovery = constructors_->discovery(id, addr ? *addr : id, transport->bound_port(),
                                            channel_address_book_of(transport));
  if (!discovery) {
    spdlog::warn("failed to create mDNS discovery e={}", discovery.error().to_string());
    co_return std::expected<void, std::string>{};
  }
  auto starting = (*discovery)->start();
  auto started = co_await std::move(starting);
  if (!started) {
    spdlog::warn("mDNS start failed, LAN discovery disabled e={}", started.error().to_string());
    co_return std::expected<void, std::string>{};
  }
  {
    std::lock_guard lock(started_mutex_);
    started_discoveries_.push_back(*discovery);
  }
  set_discovery(std::move(*discovery));
  spdlog::info("mDNS discovery started");
  co_return std::expected<void, std::string>{};
}

awaitable<void> ChannelService::stop_transport() {
  std::shared_ptr<p2p::Discovery> discovery;
  std::shared_ptr<p2p::Transport> transport;
  {
    std::lock_guard lock(discovery_mutex_);
    discovery = std::exchange(discovery_, nullptr);
  }
  {
    std::lock_guard lock(transport_mutex_);
    transport = std::exchange(transport_, nullptr);
  }
  if (discovery) {
    auto stopping = discovery->stop();
    auto stopped = co_await std::move(stopping);
    if (!stopped) spdlog::warn("mDNS discovery stop failed e={}", stopped.error().to_string());
  }
  if (!transport) co_return;
  // Its inbound channel closes, which ends its listener; admitted peers lose every access.
  auto closing = transport->shutdown();
  co_await std::move(closing);
  spdlog::info("channel service: p2p transport stopped");
}

awaitable<void> ChannelService::shutdown(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<p2p::Discovery>> discoveries;
  std::vector<std::shared_ptr<p2p::Transport>> transports;
  {
    std::lock_guard lock(started_mutex_);
    for (auto& weak : std::exchange(started_discoveries_, {}))
      if (auto d = weak.lock()) discoveries.push_back(std::move(d));
    for (auto& weak : std::exchange(started_transports_, {}))
      if (auto t = weak.lock()) transports.push_back(std::move(t));
  }
  for (auto& d : discoveries) {
    auto stopping = d->stop();
    auto stopped = co_await std::move(stopping);
    if (!stopped) spdlog::warn("mDNS discovery stop failed e={}", stopped.error().to_string());
  }
  // Each shutdown closes the transport's inbound channel, which ends its listener.
  for (auto& t : transports) {
    auto closing = t->shutdown();
    co_await std::move(closing);
  }
  auto waiting = listeners_->wait(limit);
  if (!co_await std::move(waiting)) {
    spdlog::error("{} p2p inbound listeners still running {} ms after their transports shut down", listeners_->size(),
                  limit.count());
    listeners_->stop();
  }
}

}  // namespace zq::services::channel
