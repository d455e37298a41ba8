#include "services/peers/channel/inbound_listener.h"

#include "services/peers/channel/channel_bridge.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::services::channel {

namespace {

std::string listener_member_text(const nlohmann::ordered_json& payload, const char* key) {
  if (payload.is_object()) {
    auto it = payload.find(key);
    if (it != payload.end() && it->is_string()) return it->get<std::string>();
  }
  return "unknown";
}

}  // namespace

p2p::ResponseFrame fit_response(p2p::ResponseFrame response) {
  const std::uint64_t id = response.id;
  auto wire = p2p::encode(response);
  if (!wire) return p2p::ResponseFrame{id, false, std::nullopt, wire.error().to_string()};
  const std::size_t body = wire->size() - p2p::kFramePrefixSize;
  if (body > p2p::kMaxFrameSize)
    return p2p::ResponseFrame{id, false, std::nullopt,
                              fmt::format("response too large: {} bytes (max {})", body, p2p::kMaxFrameSize)};
  return response;
}

boost::asio::awaitable<void> run_inbound_listener(utils::Broadcast<p2p::IncomingMessage>::Receiver rx,
                                                  std::shared_ptr<p2p::Transport> transport, RequestHandler handle,
                                                  RpcSource rpc) {
  for (;;) {
    auto next = co_await rx.recv();
    if (std::holds_alternative<utils::Closed>(next)) {
      spdlog::info("p2p inbound channel closed, stopping listener");
      co_return;
    }
    if (auto* lag = std::get_if<utils::Lagged>(&next)) {
      spdlog::warn("p2p inbound listener lagged, dropped messages n={}", lag->skipped);
      continue;
    }
    auto& message = std::get<p2p::IncomingMessage>(next);
    // Only a peer the user linked reaches the board or the channels.
    const bool approved = transport->is_admitted(message.peer_id);
    if (auto* request = std::get_if<p2p::RequestFrame>(&message.frame)) {
      p2p::ResponseFrame response{request->id, false, std::nullopt, "peer not approved"};
      if (approved) {
        nlohmann::ordered_json params = request->params ? request->params->get() : nlohmann::ordered_json();
        auto handling = handle(request->method, std::move(params), request->id);
        response = co_await std::move(handling);
      }
      const p2p::Frame answer = fit_response(std::move(response));
      auto sent = co_await transport->send_frame(message.peer_id, answer);
      if (!sent) spdlog::warn("failed to send p2p rpc response: {} peer_id={}", sent.error().to_string(), message.peer_id);
    } else if (auto* event = std::get_if<p2p::EventFrame>(&message.frame);
               event && event->event == "channel.message" && approved) {
      nlohmann::ordered_json payload = event->payload ? event->payload->get() : nlohmann::ordered_json();
      std::string channel_id = listener_member_text(payload, "channelId");
      std::string target = listener_member_text(payload, "target");
      auto forwarding = forward_to_channels(rpc(), std::move(channel_id), std::move(target), std::move(payload));
      auto forwarded = co_await std::move(forwarding);
      if (!forwarded)
        spdlog::warn("failed to forward p2p message to channels: {} peer_id={}", forwarded.error().to_string(),
                     message.peer_id);
    }
  }
}

}  // namespace zq::services::channel
