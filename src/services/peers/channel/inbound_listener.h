// The inbound listener: the task that takes everything linked peers send over
// one transport, one message at a time in arrival order. Requests from an
// admitted peer are answered by the request handler and sent back; its
// "channel.message" events go to the skill host's channels; the rest is
// dropped. It ends when the transport's inbound channel closes.
#pragma once

#include "p2p/transport.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zq::services::skills {
class JsonRpcClient;
}

namespace zq::services::channel {

// Answers one request; every failure travels inside the response.
using RequestHandler =
    std::function<boost::asio::awaitable<p2p::ResponseFrame>(std::string method, nlohmann::ordered_json params,
                                                              std::uint64_t id)>;
// The skill host's client as attached at the moment of the call (null while none).
using RpcSource = std::function<std::shared_ptr<skills::JsonRpcClient>()>;

boost::asio::awaitable<void> run_inbound_listener(utils::Broadcast<p2p::IncomingMessage>::Receiver rx,
                                                  std::shared_ptr<p2p::Transport> transport, RequestHandler handle,
                                                  RpcSource rpc);

// The response as sent: one over the frame limit, which the peer would drop
// unanswered, becomes a failure that says so.
p2p::ResponseFrame fit_response(p2p::ResponseFrame response);

}  // namespace zq::services::channel
