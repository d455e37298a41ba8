// The slash-command WebSocket session: an agent's command-list patches sent
// as they come, {"Ready":true} after the first, {"finished":true} at the end,
// while whatever the client sends is read and dropped. The session lasts
// until the client closes the socket. Runs on the socket's strand.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "executors/logs/patch.h"
#include "server/http/websocket.h"
#include "utils/stream.h"

namespace zq::server::routes::config {

using SlashCommandStream = utils::BoxedStream<executors::logs::JsonPatch>;
// What the container service answers: its failure's text, no stream, or the stream.
using SlashCommandsAnswer = std::expected<std::optional<SlashCommandStream>, std::string>;

boost::asio::awaitable<void> forward_slash_commands(std::shared_ptr<http::WebSocket> socket,
                                                    boost::asio::awaitable<SlashCommandsAnswer> answer);

}  // namespace zq::server::routes::config
