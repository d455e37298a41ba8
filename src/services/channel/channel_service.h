// The peer-to-peer channel service as the deployment and the settings update
// use it: whether a transport is attached, and starting one (with mDNS
// discovery when asked) and attaching it. The transport arrives with the
// peer-to-peer collaboration; until then `NoChannelService` stands in: no
// transport is ever attached and a start fails clearly. Implementations are
// shared by every request and thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"

namespace zq::services::skills {
class JsonRpcClient;
}

namespace zq::services::channel {

class ChannelService {
 public:
  virtual ~ChannelService() = default;
  virtual bool transport_attached() const = 0;
  // Builds the transport (the relay given, else the default relays), attaches
  // it and starts its inbound forwarding over `db`; the error's text on failure.
  virtual boost::asio::awaitable<std::expected<void, std::string>> start_transport(
      std::optional<std::string> relay_url, bool mdns_enabled, db::Pool db) = 0;
  // Hands the running skill host's client to the channel bridge, which sends
  // incoming peer channel messages on through it. Replaces one given before.
  virtual boost::asio::awaitable<void> set_rpc(std::shared_ptr<skills::JsonRpcClient> rpc) = 0;
};

class NoChannelService final : public ChannelService {
 public:
  bool transport_attached() const override { return false; }
  boost::asio::awaitable<std::expected<void, std::string>> start_transport(std::optional<std::string>, bool,
                                                                           db::Pool) override {
    co_return std::unexpected(std::string("the peer-to-peer transport is not available in this build"));
  }
  // No bridge to hand the client to.
  boost::asio::awaitable<void> set_rpc(std::shared_ptr<skills::JsonRpcClient>) override { co_return; }
};

}  // namespace zq::services::channel
