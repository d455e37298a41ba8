/*
 * Wraps one peer payload in a JSON-RPC request to the skill host and awaits the reply, turning a
 * missing client or a failed call into RpcCallFailed.
 */
#include "services/channel/channel_bridge.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::services::channel {

// The arguments are taken by value so that they live in the coroutine frame and stay valid while
// the call is awaited.
boost::asio::awaitable<std::expected<void, ChannelError>> forward_to_channels(std::shared_ptr<skills::RpcClient> rpc,
                                                                              std::string channel_id, std::string target,
                                                                              nlohmann::ordered_json payload,
                                                                              std::chrono::milliseconds limit) {
  if (!rpc) co_return std::unexpected(ChannelError::RpcCallFailed{"rpc not attached"});
  // Only the payload is moved; channel_id and target are copied because the debug line still reads
  // them.
  nlohmann::ordered_json params{{"channelId", channel_id}, {"target", target}, {"content", std::move(payload)}};
  auto answer = co_await rpc->call("channels.send", std::move(params), limit);
  if (!answer) co_return std::unexpected(ChannelError::RpcCallFailed{answer.error()});
  spdlog::debug("p2p → channel forwarded channel_id={} target={}", channel_id, target);
  co_return std::expected<void, ChannelError>{};
}

}  // namespace zq::services::channel
