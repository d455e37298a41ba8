// A wake-up flag between threads and tasks: any thread raises it, tasks await
// it, and the consumer clears it with take(). Raises between two takes count
// as one, so a waiter re-checks its own state after every wake-up. The core
// of the latch (a signal never taken) and of the bounded channel. A wait
// whose runtime is destroyed first is dropped, never resumed (ParkedWait).
// Thread-safe: one mutex guards the flag and the parked waiters; it is never
// held while a waiter resumes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zq::utils {

class ReadySignal {
 public:
  ReadySignal() = default;
  ReadySignal(const ReadySignal&) = delete;
  ReadySignal& operator=(const ReadySignal&) = delete;

  // Raises the flag and resumes every waiter; true only when it was down.
  bool raise();
  // Lowers the flag; true when it was raised.
  bool take();
  bool is_raised() const;

  // Completes once the flag is raised (at once when it is), leaving it
  // raised. A wait whose own operation is cancelled (the losing side of
  // `||`) ends by throwing operation_aborted, and the signal forgets it.
  boost::asio::awaitable<void> wait();

 private:
  struct Waiter;
  mutable std::mutex mutex_;
  bool raised_ = false;
  std::uint64_t next_id_ = 0;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace zq::utils
