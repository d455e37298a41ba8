#include "executors/agents/opencode/control.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <optional>
#include <random>

#include "executors/agents/opencode/event_rules.h"
#include "utils/async/latch.h"

namespace zq::executors::agents::opencode {

namespace {

namespace asio = boost::asio;
using Result = std::expected<void, ExecutorError>;

// The request running beside the loop, on the same strand.
struct ControlRequestSlot {
  utils::Latch done;
  std::optional<Result> result;  // absent when it was stopped
  asio::cancellation_signal stop;
  bool stopped = false;  // set before `stop` is emitted
};

// A stop emitted before the request has begun reaches no handler: co_spawn
// forwards it to a coroutine not yet there. The flag covers that case.
void control_stop_request(ControlRequestSlot& slot) {
  slot.stopped = true;
  slot.stop.emit(asio::cancellation_type::terminal);
}

struct ControlRequestDone {
  std::shared_ptr<ControlRequestSlot> slot;
  void operator()(std::exception_ptr) const { slot->done.open(); }
};

asio::awaitable<void> control_run_request(asio::awaitable<Result> request, std::shared_ptr<ControlRequestSlot> slot) {
  if (slot->stopped) co_return;
  auto result = co_await std::move(request);
  slot->result = std::move(result);
}

// Stops a request still running when the loop ends by any path.
struct ControlRequestStopper {
  std::shared_ptr<ControlRequestSlot> slot;
  ~ControlRequestStopper() {
    if (!slot->done.is_open()) control_stop_request(*slot);
  }
};

// How long a failed request waits for the session's error that says why.
constexpr std::chrono::milliseconds kControlErrorGrace{1500};

unsigned control_random_start() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(0, 2)(generator);
}

asio::awaitable<Result> control_loop(asio::awaitable<Result> request, ControlReceiver& events,
                                     utils::CancellationToken cancel) {
  using namespace asio::experimental::awaitable_operators;
  auto strand = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ControlRequestSlot>();
  asio::co_spawn(strand, control_run_request(std::move(request), slot),
                 asio::bind_cancellation_slot(slot->stop.slot(), ControlRequestDone{slot}));
  ControlRequestStopper stopper{slot};

  bool requesting = true, idle_seen = false, channel_open = true;
  std::optional<std::string> errors;
  // A failed request whose cause the session's error may still bring: the
  // server answers first and publishes the error just after.
  std::optional<Result> failed;
  asio::steady_timer grace(strand);
  const auto finish = [&]() -> Result {
    if (cancel.is_cancelled()) return {};
    if (errors) return std::unexpected(ExecutorError::io(*errors));
    if (failed) return std::move(*failed);
    return {};
  };
  for (;;) {
    std::optional<Result> outcome;
    bool took = false;
    const unsigned start = control_random_start();
    for (unsigned i = 0; i < 3 && !took && !outcome; ++i) {
      switch ((start + i) % 3) {
        case 0:
          if (cancel.is_cancelled()) outcome = Result{};
          break;
        case 1:
          if (!requesting || !slot->done.is_open()) break;
          took = true;
          if (!slot->result || !*slot->result) {
            if (cancel.is_cancelled() || !slot->result) {
              outcome = Result{};
            } else if (errors || idle_seen || !channel_open) {
              failed = std::move(*slot->result);
              outcome = finish();
            } else {
              failed = std::move(*slot->result);
              requesting = false;
              grace.expires_after(kControlErrorGrace);
            }
          } else if (idle_seen) {
            outcome = finish();
          } else {
            requesting = false;
          }
          break;
        case 2: {
          if (!channel_open) break;
          auto event = events.try_receive();
          if (!event) {
            if (events.finished()) channel_open = false;
            break;
          }
          took = true;
          if (std::holds_alternative<control::Idle>(*event)) {
            if (requesting) idle_seen = true;
            else outcome = finish();
          } else if (auto* auth = std::get_if<control::AuthRequired>(&*event)) {
            outcome = std::unexpected(ExecutorError::auth_required(std::move(auth->message)));
          } else if (auto* error = std::get_if<control::SessionError>(&*event)) {
            errors = append_session_error(std::move(errors), error->message);
            if (failed) outcome = finish();
          } else if (cancel.is_cancelled()) {
            outcome = Result{};
          } else if (failed) {
            outcome = finish();
          } else {
            outcome = std::unexpected(ExecutorError::io(
                requesting ? "OpenCode event stream disconnected while request was running"
                           : "OpenCode event stream disconnected while waiting for session to go idle"));
          }
          break;
        }
      }
    }
    if (outcome) {
      if (!slot->done.is_open()) {
        control_stop_request(*slot);
        // Bounded: a request that misses its stop still ends with its server's
        // connection, and the turn's end must not wait for that.
        asio::steady_timer limit(strand, std::chrono::seconds(5));
        auto stopped = slot->done.wait() || limit.async_wait(asio::use_awaitable);
        co_await std::move(stopped);
      }
      co_return std::move(*outcome);
    }
    if (took) continue;
    // Nothing ready: wait for whichever may become so.
    if (requesting && channel_open) {
      auto race = cancel.cancelled() || slot->done.wait() || events.wait_readable();
      co_await std::move(race);
    } else if (requesting) {
      auto race = cancel.cancelled() || slot->done.wait();
      co_await std::move(race);
    } else if (channel_open && failed) {
      auto race = cancel.cancelled() || events.wait_readable() || grace.async_wait(asio::use_awaitable);
      if ((co_await std::move(race)).index() == 2) co_return finish();
    } else if (channel_open) {
      auto race = cancel.cancelled() || events.wait_readable();
      co_await std::move(race);
    } else {
      if (failed) co_return finish();
      // The listener went without a last word: the turn's end can no longer be seen.
      if (cancel.is_cancelled()) co_return Result{};
      co_return std::unexpected(
          ExecutorError::io("OpenCode event stream disconnected while waiting for session to go idle"));
    }
  }
}

}  // namespace

std::pair<ControlSender, ControlReceiver> control_channel() {
  return utils::bounded_channel<ControlEvent>(std::numeric_limits<std::size_t>::max());
}

asio::awaitable<Result> run_request_with_control(asio::awaitable<Result> request, ControlReceiver& events,
                                                  utils::CancellationToken cancel) {
  // The races below cancel their losers from the winner's completion; on one
  // strand that never runs beside a loser's own completion.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto op = asio::co_spawn(strand, control_loop(std::move(request), events, std::move(cancel)), asio::use_awaitable);
  auto out = co_await std::move(op);
  co_return out;
}

}  // namespace zq::executors::agents::opencode
