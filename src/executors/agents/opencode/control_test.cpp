// run_request_with_control with the control sender held by the test and a
// request that ends when the test lets it. On the one thread of block_on,
// a script's yields let the loop take the request's end before the next
// event arrives.
#include "executors/agents/opencode/control.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <functional>

#include "utils/async/latch.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::opencode {
namespace {

namespace asio = boost::asio;
using Result = std::expected<void, ExecutorError>;

// Shared by the test and the request coroutine, so it outlives whichever goes first. `dropped`
// turns true only when a started request is destroyed before its gate opened.
struct Gate {
  utils::Latch open;
  bool dropped = false;
};

asio::awaitable<Result> gated_request(std::shared_ptr<Gate> gate, Result result) {
  // When the waiting coroutine is destroyed at the co_await below, its locals are destroyed too,
  // and this destructor is the only trace of it. The raw pointer holds because the coroutine's own
  // `gate` parameter outlives its locals.
  struct Dropped {
    Gate* gate;
    bool finished = false;
    ~Dropped() {
      if (!finished) gate->dropped = true;
    }
  } dropped{gate.get()};
  co_await gate->open.wait();
  dropped.finished = true;
  co_return result;
}

asio::awaitable<void> settle() {
  const auto ex = co_await asio::this_coro::executor;
  // Each post goes to the back of the loop's queue and lets handlers already waiting there run
  // first. One round would not do, as a step may need several handlers in turn to take effect.
  for (int i = 0; i < 50; ++i) co_await asio::post(ex, asio::use_awaitable);
}

Result io_failure(std::string text) {
  return std::unexpected(ExecutorError::io(utils::IoError{utils::IoError::Kind::other, std::move(text)}));
}

std::string text_of(const Result& r) { return r ? "ok" : r.error().to_string(); }

// One step of the script: an event, the request's end, the token, or the
// sender's end; each after the loop has settled.
using Step = std::function<void()>;

// Takes the steps by value because it runs detached, beside the call under test. The pause comes
// before the step, so even the first one meets a request already waiting at its gate.
asio::awaitable<void> play(std::vector<Step> steps) {
  for (auto& step : steps) {
    co_await settle();
    step();
  }
}

// The steps capture `this`, so a ControlRun must stay in place and alive until run() returns. The
// two channel ends are optional so that a test can drop or replace them.
struct ControlRun {
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::optional<ControlSender> sender;
  std::optional<ControlReceiver> receiver;
  utils::CancellationToken cancel;

  ControlRun() {
    auto [tx, rx] = control_channel();
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }

  void send(ControlEvent event) { ASSERT_TRUE(sender->try_send(std::move(event))); }
  Step event(ControlEvent e) {
    return [this, e] { send(e); };
  }
  Step answer() {
    return [this] { gate->open.open(); };
  }
  Step cancelled() {
    return [this] { cancel.cancel(); };
  }
  // Destroys the sender without sending Disconnected: the receiver learns of it only by the
  // channel being closed.
  Step listener_gone() {
    return [this] { sender.reset(); };
  }

  std::string run(std::vector<Step> steps, Result result = {}) {
    // The lambda gets its data as parameters, which live in the coroutine's frame, and not as
    // captures, which live in the lambda object.
    return text_of(utils::block_on([](ControlRun* self, std::vector<Step> script, Result r) -> asio::awaitable<Result> {
      asio::co_spawn(co_await asio::this_coro::executor, play(std::move(script)), asio::detached);
      auto running = run_request_with_control(gated_request(self->gate, std::move(r)), *self->receiver, self->cancel);
      auto out = co_await std::move(running);
      co_return out;
    }(this, std::move(steps), std::move(result))));
  }
};

const std::string kWhileRunning = "I/O error: OpenCode event stream disconnected while request was running";
const std::string kWhileWaiting = "I/O error: OpenCode event stream disconnected while waiting for session to go idle";

}  // namespace

TEST(OpencodeControl, TurnEndsWhenTheRequestAnsweredAndTheSessionWentIdle) {
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.answer(), c.event(control::Idle{})}), "ok");
  }
  {
    ControlRun c;  // idle seen while the request ran
    EXPECT_EQ(c.run({c.event(control::Idle{}), c.answer()}), "ok");
  }
  {
    ControlRun c;
    // One error comes before the answer and one after it; both are kept and joined by a line break
    // in order of arrival.
    EXPECT_EQ(c.run({c.event(control::SessionError{"first"}), c.answer(), c.event(control::SessionError{"second"}),
                     c.event(control::Idle{})}),
              "I/O error: first\nsecond");
  }
  {
    ControlRun c;  // errors collected, then cancelled: success
    EXPECT_EQ(c.run({c.event(control::SessionError{"first"}), c.answer(), c.cancelled()}), "ok");
  }
}

TEST(OpencodeControl, AuthenticationErrorsCancellationAndFailedRequests) {
  {
    ControlRun c;
    // Nothing opens the gate here, so run() returning at all shows the request was not waited for.
    EXPECT_EQ(c.run({c.event(control::AuthRequired{"log in"})}), ExecutorError::auth_required("log in").to_string());
    EXPECT_TRUE(c.gate->dropped);
  }
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.cancelled()}), "ok");
    EXPECT_TRUE(c.gate->dropped);
  }
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.answer()}, io_failure("refused")), "I/O error: refused");
  }
  {
    ControlRun c;
    // Cancelling ends the turn before the gate opens, so the request's failure never becomes the
    // result.
    EXPECT_EQ(c.run({c.cancelled(), c.answer()}, io_failure("refused")), "ok");
  }
}

// The server answers a prompt it cannot run before it publishes why.
TEST(OpencodeControl, AFailedRequestTakesTheSessionErrorThatFollowsIt) {
  const auto refused = io_failure("Unexpected server error");
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.answer(), c.event(control::SessionError{"Model not found: a/b"})}, refused),
              "I/O error: Model not found: a/b");
  }
  {
    ControlRun c;  // the error came first
    EXPECT_EQ(c.run({c.event(control::SessionError{"Model not found: a/b"}), c.answer()}, refused),
              "I/O error: Model not found: a/b");
  }
  // No session error follows in these cases, so the request's own failure stands, whichever way
  // the wait ends. It also wins over the message for a lost stream.
  for (const auto& end : {std::string("idle"), std::string("gone"), std::string("disconnected")}) {
    SCOPED_TRACE(end);
    ControlRun c;
    Step after = end == "idle" ? c.event(control::Idle{}) : end == "gone" ? c.listener_gone() : c.event(control::Disconnected{});
    EXPECT_EQ(c.run({c.answer(), after}, refused), "I/O error: Unexpected server error");
  }
}

TEST(OpencodeControl, LostEventStream) {
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.event(control::Disconnected{})}), kWhileRunning);
    EXPECT_TRUE(c.gate->dropped);
  }
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.answer(), c.event(control::Disconnected{})}), kWhileWaiting);
  }
  {
    ControlRun c;
    // Cancelled before the run begins, so the later loss of the stream cannot fail it.
    c.cancel.cancel();
    EXPECT_EQ(c.run({c.event(control::Disconnected{})}), "ok");
  }
  {
    // The listener went without a word: the request still decides, but the
    // end of the turn can no longer be seen.
    ControlRun c;
    EXPECT_EQ(c.run({c.listener_gone(), c.answer()}), kWhileWaiting);
  }
  {
    ControlRun c;
    EXPECT_EQ(c.run({c.answer(), c.listener_gone()}), kWhileWaiting);
  }
}

TEST(OpencodeControl, EventsNotTakenWaitForTheNextCall) {
  ControlRun c;
  c.send(control::AuthRequired{"log in"});
  c.send(control::SessionError{"kept"});
  // The first call ends at AuthRequired and leaves the second event in the channel.
  EXPECT_EQ(c.run({}), ExecutorError::auth_required("log in").to_string());
  ControlRun next;
  next.sender.reset();
  // Both ends move over together, so the next run's Idle is queued in the same channel behind
  // "kept", while its request waits at a fresh gate.
  next.sender.emplace(std::move(*c.sender));
  next.receiver.reset();
  next.receiver.emplace(std::move(*c.receiver));
  EXPECT_EQ(next.run({next.answer(), next.event(control::Idle{})}), "I/O error: kept");
}

}  // namespace zq::executors::agents::opencode
