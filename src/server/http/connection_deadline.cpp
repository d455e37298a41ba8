/*
 * Keeps one moving deadline per connection with a timer that wakes at short steps and compares the
 * clock with the stored deadline. State is shared with the pending wait, so a late completion can
 * still read it after the owner is gone.
 */
#include "server/http/connection_deadline.h"

#include <algorithm>

namespace zq::server::http {

namespace asio = boost::asio;
using boost::system::error_code;

struct ConnectionDeadline::State {
  State(asio::ip::tcp::socket* s, asio::steady_timer* t, std::chrono::milliseconds st)
      : socket(s), timer(t), step(st) {}
  asio::ip::tcp::socket* socket;  // null once released: the wait's late end then does nothing
  asio::steady_timer* timer;
  std::chrono::milliseconds step;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point armed_at = Clock::time_point::max();  // max: no wait pending
  unsigned generation = 0;  // the wait a re-arm replaced ends as a stale one
};

ConnectionDeadline::ConnectionDeadline(asio::ip::tcp::socket& socket, std::chrono::milliseconds step)
    : timer_(socket.get_executor()), state_(std::make_shared<State>(&socket, &timer_, step)) {}

ConnectionDeadline::~ConnectionDeadline() { release(); }

void ConnectionDeadline::expires_after(std::chrono::milliseconds limit) {
  if (!state_->socket) return;
  const auto now = Clock::now();
  state_->deadline = now + limit;
  // With a step of 10 s, a 30 s limit set at 0 wakes at 10, 20 and 30, then closes. A 5 s limit
  // set at 2 falls before the wake at 10, so the timer is moved to 7.
  if (state_->deadline < state_->armed_at) arm(state_, std::min(state_->deadline, now + state_->step));
}

void ConnectionDeadline::expires_never() { state_->deadline = Clock::time_point::max(); }

void ConnectionDeadline::release() {
  state_->socket = nullptr;
  timer_.cancel();
}

void ConnectionDeadline::arm(const std::shared_ptr<State>& s, Clock::time_point at) {
  s->armed_at = at;
  const unsigned generation = ++s->generation;
  s->timer->expires_at(at);
  s->timer->async_wait([s, generation](error_code ec) {
    // This comes first because, after release(), the timer may already be destroyed, and a
    // replaced wait must not reset the newer one's armed_at.
    if (!s->socket || generation != s->generation) return;
    s->armed_at = Clock::time_point::max();
    if (ec || s->deadline == Clock::time_point::max()) return;
    const auto now = Clock::now();
    if (s->deadline <= now) {
      error_code close_ec;
      s->socket->close(close_ec);
      return;
    }
    arm(s, std::min(s->deadline, now + s->step));
  });
}

}  // namespace zq::server::http
