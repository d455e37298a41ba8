// Every time limit of one HTTP connection (header, body, idle, write, the
// lingering close) on one timer, so that moving a deadline is a store rather
// than a timer update and a cancelled wait per read and write. Used by the
// connection's task on its strand only; not thread-safe.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <memory>

namespace zq::server::http {

// The timer wakes at most `step` (the shortest limit) ahead, so that a
// deadline set later rarely falls before it; one that does re-arms it. Past
// the deadline the socket is closed and what waits on it ends with an error.
class ConnectionDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionDeadline(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds step);
  ~ConnectionDeadline();
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  void expires_after(std::chrono::milliseconds limit);
  void expires_never();
  // The socket is no longer watched (it moves to another owner).
  void release();

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& s, Clock::time_point at);

  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_;  // shared with the pending wait, which may end after this
};

}  // namespace zq::server::http
