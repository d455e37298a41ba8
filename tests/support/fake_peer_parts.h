// What the channel service builds, for its tests: every transport is an
// in-process FakePeerTransport and every discovery a FakeDiscovery, each
// recorded with what it was built from; building either, or starting the
// discovery, fails on demand. Header-only (binaries that use it link
// zq_services); thread-safe: one mutex guards the records and switches.
#pragma once

#include "services/peers/channel/peer_constructors.h"
#include "tests/support/fake_peer_transport.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zq::test {

// A LAN discovery that lists what the test puts in it.
class FakeDiscovery final : public p2p::Discovery {
 public:
  struct Built {
    std::string endpoint_id;
    std::string addr;
    std::uint16_t port = 0;
  };
  FakeDiscovery(Built built, p2p::ResolvedPeerCallback on_resolved, std::optional<std::string> start_error)
      : built_(std::move(built)), on_resolved_(std::move(on_resolved)), start_error_(std::move(start_error)) {}

  const Built& built() const { return built_; }
  // As a resolved advertisement does: listed, and its address handed on.
  void resolve(p2p::DiscoveredPeer peer, const std::string& host, std::uint16_t port) {
    if (on_resolved_) on_resolved_(peer.endpoint_id, host, port);
    std::lock_guard lock(mutex_);
    peers_.push_back(std::move(peer));
  }
  bool running() const { return running_; }

  boost::asio::awaitable<Result> start() override {
    if (start_error_) co_return std::unexpected(p2p::P2pError{p2p::P2pError::Discovery{*start_error_}});
    running_ = true;
    co_return Result{};
  }
  boost::asio::awaitable<Result> stop() override {
    running_ = false;
    co_return Result{};
  }
  std::vector<p2p::DiscoveredPeer> discovered_peers() const override {
    std::lock_guard lock(mutex_);
    return peers_;
  }

 private:
  const Built built_;
  const p2p::ResolvedPeerCallback on_resolved_;
  const std::optional<std::string> start_error_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  std::vector<p2p::DiscoveredPeer> peers_;  // guarded by mutex_
};

class FakePeerParts : public std::enable_shared_from_this<FakePeerParts> {
 public:
  // Failures of the next constructions and starts (their texts); none: they succeed.
  void fail_transports(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    transport_error_ = std::move(text);
  }
  void fail_discoveries(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    discovery_error_ = std::move(text);
  }
  void fail_discovery_starts(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    discovery_start_error_ = std::move(text);
  }

  std::shared_ptr<const services::channel::PeerConstructors> constructors() {
    std::weak_ptr<FakePeerParts> self = weak_from_this();
    services::channel::PeerConstructors c;
    c.transport = [self](boost::asio::any_io_executor, p2p::P2pConfig config) {
      return self.lock()->make_transport(std::move(config));
    };
    c.discovery = [self](std::string id, std::string addr, std::uint16_t port, p2p::ResolvedPeerCallback cb) {
      return self.lock()->make_discovery(std::move(id), std::move(addr), port, std::move(cb));
    };
    return std::make_shared<const services::channel::PeerConstructors>(std::move(c));
  }

  std::vector<p2p::P2pConfig> configs() const {
    std::lock_guard lock(mutex_);
    return configs_;
  }
  std::vector<std::shared_ptr<FakePeerTransport>> transports() const {
    std::lock_guard lock(mutex_);
    return transports_;
  }
  std::vector<std::shared_ptr<FakeDiscovery>> discoveries() const {
    std::lock_guard lock(mutex_);
    return discoveries_;
  }

 private:
  boost::asio::awaitable<std::expected<std::shared_ptr<p2p::Transport>, p2p::P2pError>> make_transport(
      p2p::P2pConfig config) {
    co_return built_transport(std::move(config));
  }
  std::expected<std::shared_ptr<p2p::Transport>, p2p::P2pError> built_transport(p2p::P2pConfig config) {
    std::lock_guard lock(mutex_);
    configs_.push_back(config);
    if (transport_error_) return std::unexpected(p2p::P2pError{p2p::P2pError::Transport{*transport_error_}});
    // Each with an id of its own, as every start makes a new identity.
    auto made = std::make_shared<FakePeerTransport>(std::string(63, 'f') + std::to_string(transports_.size() % 10));
    transports_.push_back(made);
    return made;
  }
  std::expected<std::shared_ptr<p2p::Discovery>, p2p::P2pError> make_discovery(std::string id, std::string addr,
                                                                                std::uint16_t port,
                                                                                p2p::ResolvedPeerCallback cb) {
    std::lock_guard lock(mutex_);
    if (discovery_error_) return std::unexpected(p2p::P2pError{p2p::P2pError::Discovery{"mDNS init: " + *discovery_error_}});
    auto made = std::make_shared<FakeDiscovery>(FakeDiscovery::Built{std::move(id), std::move(addr), port},
                                                std::move(cb), discovery_start_error_);
    discoveries_.push_back(made);
    return made;
  }

  mutable std::mutex mutex_;
  std::optional<std::string> transport_error_, discovery_error_, discovery_start_error_;  // guarded by mutex_
  std::vector<p2p::P2pConfig> configs_;                          // guarded by mutex_
  std::vector<std::shared_ptr<FakePeerTransport>> transports_;    // guarded by mutex_
  std::vector<std::shared_ptr<FakeDiscovery>> discoveries_;       // guarded by mutex_
};

}  // namespace zq::test
