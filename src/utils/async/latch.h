// A latch: opened once, awaited by any number of tasks on any executors. The
// core of the cancellation token and of one-shot channels. Thread-safe, as
// the ready signal it is made of.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "utils/async/ready_signal.h"

namespace zq::utils {

class Latch {
 public:
  Latch() = default;
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  // Opens the latch and resumes every waiter; true only for the call that opened it.
  bool open() { return signal_.raise(); }
  bool is_open() const { return signal_.is_raised(); }

  // Completes when the latch is open, at once when it already is. A wait
  // whose own operation is cancelled (the losing side of `||`) ends by
  // throwing operation_aborted, and the latch forgets it.
  boost::asio::awaitable<void> wait() { return signal_.wait(); }

 private:
  ReadySignal signal_;  // never taken
};

}  // namespace zq::utils
