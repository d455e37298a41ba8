/*
 * Runs two coroutines side by side on one socket: one reads and discards client messages until the
 * socket yields none, the other sends the command patches. The session ends when both have
 * finished, so a completed stream still leaves the reader waiting for the client to close.
 */
#include "server/routes/config/slash_commands_session.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <spdlog/spdlog.h>

#include "utils/async/log_msg.h"

namespace zq::server::routes::config {

using boost::asio::awaitable;

namespace {

awaitable<void> drop_incoming(std::shared_ptr<http::WebSocket> socket) {
  for (;;) {
    auto op = socket->receive();
    auto message = co_await std::move(op);
    if (!message) co_return;
  }
}

// GCC 12 destroys some temporaries of a co_await expression twice: frames
// and awaitables are named locals here.
awaitable<bool> send(http::WebSocket& socket, utils::LogMsg msg) {
  const std::string text = msg.to_ws_message_unchecked();  // outlives the send, which reads it later
  auto op = socket.send_text(text);
  co_return co_await std::move(op);
}

// Two patches A and B go out as A, ready, B, finished. An empty or absent stream gives ready,
// finished; a failed answer is logged and gives finished alone.
awaitable<void> send_commands(std::shared_ptr<http::WebSocket> socket, awaitable<SlashCommandsAnswer> pending) {
  auto answer = co_await std::move(pending);
  if (!answer) {
    spdlog::warn("Failed to start slash command stream: {}", answer.error().to_string());
  } else if (!*answer) {
    auto ready = send(*socket, utils::LogMsg::ready());
    co_await std::move(ready);
  } else {
    auto& stream = **answer;
    auto first_op = stream->next();
    auto first = co_await std::move(first_op);
    if (first) {
      auto op = send(*socket, utils::LogMsg{std::move(*first)});
      co_await std::move(op);
    }
    auto ready = send(*socket, utils::LogMsg::ready());
    co_await std::move(ready);
    // Entered only if a first patch came. A patch that can't be sent ends the pulling, and
    // finished is still attempted.
    for (bool more = first.has_value(); more;) {
      auto next_op = stream->next();
      auto patch = co_await std::move(next_op);
      if (!patch) break;
      auto op = send(*socket, utils::LogMsg{std::move(*patch)});
      more = co_await std::move(op);
    }
  }
  auto finished = send(*socket, utils::LogMsg::finished());
  co_await std::move(finished);
}

}  // namespace

awaitable<void> forward_slash_commands(std::shared_ptr<http::WebSocket> socket, awaitable<SlashCommandsAnswer> answer) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The && operator waits for both sides; an exception in one cancels the other.
  auto both = drop_incoming(socket) && send_commands(socket, std::move(answer));
  co_await std::move(both);
}

}  // namespace zq::server::routes::config
