// The slash-command WebSocket session: an agent's command-list patches sent
// as they come, {"Ready":true} after the first, {"finished":true} at the end,
// while whatever the client sends is read and dropped. The session lasts
// until the client closes the socket. Runs on the socket's strand.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>

#include "executors/logs/patch.h"
#include "server/http/websocket.h"
#include "services/attempts/container/container_error.h"
#include "utils/async/stream.h"

namespace zq::server::routes::config {

using SlashCommandStream = utils::BoxedStream<executors::logs::JsonPatch>;
// What the container service answers: its failure, no stream, or the stream.
using SlashCommandsAnswer = services::container::ContainerResult<std::optional<SlashCommandStream>>;

boost::asio::awaitable<void> forward_slash_commands(std::shared_ptr<http::WebSocket> socket,
                                                    boost::asio::awaitable<SlashCommandsAnswer> answer);

}  // namespace zq::server::routes::config
