// A latch: opened once, awaited by any number of tasks on any executors. The
// core of the cancellation token and of one-shot channels. Thread-safe: one
// mutex guards the flag and the parked waiters; it is never held while a
// waiter resumes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zq::utils {

class Latch {
 public:
  Latch() = default;
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  // Opens the latch and resumes every waiter; true only for the call that opened it.
  bool open();
  bool is_open() const;

  // Completes when the latch is open, at once when it already is. A wait
  // whose own operation is cancelled (the losing side of `||`) ends by
  // throwing operation_aborted, and the latch forgets it.
  boost::asio::awaitable<void> wait();

 private:
  struct Waiter;
  mutable std::mutex mutex_;
  bool open_ = false;
  std::uint64_t next_id_ = 0;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace zq::utils
