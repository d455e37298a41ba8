// The bridge from peer frames to the skill host's messaging channels: a
// "channel.message" payload becomes the JSON-RPC call "channels.send".
// Stateless; thread-safe.
#pragma once

#include "services/peers/channel/channel_error.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace zq::services::skills {
class JsonRpcClient;
}

namespace zq::services::channel {

inline constexpr std::uint64_t kChannelSendLimitMs = 10'000;

// Sends "channels.send" {channelId, target, content} through the skill host's
// client; fails "rpc not attached" without one. The host's answer is ignored.
boost::asio::awaitable<std::expected<void, ChannelError>> forward_to_channels(
    std::shared_ptr<skills::JsonRpcClient> rpc, std::string channel_id, std::string target,
    nlohmann::ordered_json payload);

}  // namespace zq::services::channel
