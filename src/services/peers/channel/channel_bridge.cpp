#include "services/peers/channel/channel_bridge.h"

#include "services/skills/skills/json_rpc_client.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::services::channel {

boost::asio::awaitable<std::expected<void, ChannelError>> forward_to_channels(
    std::shared_ptr<skills::JsonRpcClient> rpc, std::string channel_id, std::string target,
    nlohmann::ordered_json payload) {
  if (!rpc) co_return std::unexpected(ChannelError::RpcCallFailed{"rpc not attached"});
  utils::json::Value params(
      nlohmann::ordered_json{{"channelId", channel_id}, {"target", target}, {"content", std::move(payload)}});
  auto calling = rpc->call("channels.send", std::move(params), kChannelSendLimitMs);
  auto answer = co_await std::move(calling);
  if (!answer) co_return std::unexpected(ChannelError::RpcCallFailed{answer.error().message()});
  spdlog::debug("p2p → channel forwarded channel_id={} target={}", channel_id, target);
  co_return std::expected<void, ChannelError>{};
}

}  // namespace zq::services::channel
