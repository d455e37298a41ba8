// What the event listener tells a running session request (ControlEvent,
// sent without waiting over a channel of its own per run), and the rule that
// runs a request to the end of the agent's turn. The driver holds the
// receiving end for the whole run; events a call does not take wait for the
// next. The channel's ends may be used from any threads.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "executors/executor_error.h"
#include "utils/async/bounded_channel.h"
#include "utils/async/cancellation_token.h"

namespace zq::executors::agents::opencode {

namespace control {
struct Idle {};
struct AuthRequired {
  std::string message;
};
struct SessionError {
  std::string message;
};
// The listener lost the event stream and gave up.
struct Disconnected {};
}  // namespace control

using ControlEvent = std::variant<control::Idle, control::AuthRequired, control::SessionError, control::Disconnected>;
using ControlSender = utils::BoundedSender<ControlEvent>;
using ControlReceiver = utils::BoundedReceiver<ControlEvent>;

// A channel whose sender never waits (try_send always finds room).
std::pair<ControlSender, ControlReceiver> control_channel();

// Runs `request` while taking control events until the turn is over: the
// request answered and the session reported idle. Cancellation ends it with
// success (dropping an unfinished request); an authentication error ends it
// at once; session errors are collected and fail the turn unless cancelled;
// a lost event stream fails it unless cancelled, as does a channel closed
// while waiting for idle. Ready branches are taken in a random rotating order.
boost::asio::awaitable<std::expected<void, ExecutorError>> run_request_with_control(
    boost::asio::awaitable<std::expected<void, ExecutorError>> request, ControlReceiver& events,
    utils::CancellationToken cancel);

}  // namespace zq::executors::agents::opencode
