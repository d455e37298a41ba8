#include "services/peers/channel/channel_error.h"

namespace zq::services::channel {

namespace {
struct ChannelErrorText {
  std::string operator()(const ChannelError::NotFound& e) const { return "channel not found: " + e.channel; }
  std::string operator()(const ChannelError::AlreadyConnected& e) const { return "channel already connected: " + e.channel; }
  std::string operator()(const ChannelError::NotConnected& e) const { return "channel not connected: " + e.channel; }
  std::string operator()(const ChannelError::RpcCallFailed& e) const { return "rpc call failed: " + e.text; }
  std::string operator()(const ChannelError::P2p& e) const { return "p2p error: " + e.text; }
  std::string operator()(const ChannelError::Config& e) const { return "config error: " + e.text; }
};
}  // namespace

std::string ChannelError::to_string() const { return std::visit(ChannelErrorText{}, kind); }

}  // namespace zq::services::channel
