// An in-process peer transport for the peer link's tests: frames delivered
// "from" a peer pass through encode and decode as on the wire, sent frames
// and the addresses it is given are recorded, the admitted set is the
// test's to set, and a send can be made to fail. Thread-safe: one mutex
// guards what it records.
#pragma once

#include "p2p/transport.h"

#include <mutex>
#include <set>

namespace zq::test {

class FakePeerTransport final : public p2p::Transport {
 public:
  explicit FakePeerTransport(std::string id = std::string(64, 'f')) : id_(std::move(id)) {}

  void deliver(const std::string& peer_id, const p2p::Frame& frame) {
    auto wire = p2p::encode(frame);
    auto back = p2p::decode(std::string_view(reinterpret_cast<const char*>(wire->data()) + p2p::kFramePrefixSize,
                                             wire->size() - p2p::kFramePrefixSize));
    std::lock_guard lock(mutex_);
    if (inbound_) inbound_->send(p2p::IncomingMessage{peer_id, std::move(*back)});
  }
  // Closes the inbound channel, as shutdown does.
  void close_inbound() {
    std::lock_guard lock(mutex_);
    inbound_.reset();
  }
  void admit(const std::string& peer_id) {
    std::lock_guard lock(mutex_);
    admitted_.insert(peer_id);
  }
  void fail_sends(std::optional<p2p::P2pError> error) {
    std::lock_guard lock(mutex_);
    send_error_ = std::move(error);
  }
  std::vector<std::pair<std::string, p2p::Frame>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  boost::asio::awaitable<Result> connect_to_peer(std::string peer_id) override {
    admit(peer_id);
    co_return Result{};
  }
  boost::asio::awaitable<Result> disconnect_peer(std::string peer_id) override {
    std::lock_guard lock(mutex_);
    admitted_.erase(peer_id);
    co_return Result{};
  }
  boost::asio::awaitable<Result> send_frame(std::string peer_id, const p2p::Frame& frame) override {
    std::lock_guard lock(mutex_);
    if (send_error_) co_return std::unexpected(*send_error_);
    sent_.emplace_back(std::move(peer_id), frame);
    co_return Result{};
  }
  utils::Broadcast<p2p::IncomingMessage>::Receiver subscribe() override {
    std::lock_guard lock(mutex_);
    if (inbound_) return inbound_->subscribe();
    utils::Broadcast<p2p::IncomingMessage> closed(1);
    return closed.subscribe();
  }
  std::string local_id() const override { return id_; }
  boost::asio::awaitable<std::expected<std::string, p2p::P2pError>> local_addr() override { co_return id_; }
  std::vector<p2p::PeerInfo> connected_peers() const override { return {}; }
  boost::asio::awaitable<void> shutdown() override {
    close_inbound();
    co_return;
  }
  void add_peer_address(const std::string& peer_id, p2p::PeerAddress address) override {
    std::lock_guard lock(mutex_);
    addresses_.emplace_back(peer_id, std::move(address));
  }
  std::vector<std::pair<std::string, p2p::PeerAddress>> addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
  }
  bool is_admitted(const std::string& peer_id) const override {
    std::lock_guard lock(mutex_);
    return admitted_.contains(peer_id);
  }
  std::uint16_t bound_port() const override { return 0; }

 private:
  const std::string id_;
  mutable std::mutex mutex_;
  std::unique_ptr<utils::Broadcast<p2p::IncomingMessage>> inbound_ =
      std::make_unique<utils::Broadcast<p2p::IncomingMessage>>(256);
  std::set<std::string> admitted_;
  std::optional<p2p::P2pError> send_error_;
  std::vector<std::pair<std::string, p2p::Frame>> sent_;
  std::vector<std::pair<std::string, p2p::PeerAddress>> addresses_;
};

}  // namespace zq::test
