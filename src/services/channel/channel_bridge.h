// The bridge from peer frames to the skill host's messaging channels: a
// "channel.message" payload becomes the JSON-RPC call "channels.send".
// Stateless; thread-safe.
#pragma once

#include "services/channel/channel_error.h"
#include "services/skills/rpc_client.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace zq::services::channel {

inline constexpr std::chrono::milliseconds kChannelSendLimit{10'000};

// Sends "channels.send" {channelId, target, content}; fails "rpc not attached"
// without a client. The host's answer is ignored.
boost::asio::awaitable<std::expected<void, ChannelError>> forward_to_channels(
    std::shared_ptr<skills::RpcClient> rpc, std::string channel_id, std::string target, nlohmann::ordered_json payload,
    std::chrono::milliseconds limit = kChannelSendLimit);

}  // namespace zq::services::channel
