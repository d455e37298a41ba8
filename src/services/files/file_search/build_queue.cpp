/*
 * Hands paths from any thread to one waiting coroutine. The deque and the closed flag, both under
 * the mutex, are the real state; the channel only says "look again", so pop rechecks the state
 * after each wake-up. push and close change the state before they signal, because a signal sent
 * first could be used up before there is anything to see.
 */
#include "services/files/file_search/build_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zq::services::file_search {

struct BuildQueue::Signal {
  // With room for one signal, a wake-up sent between pop's check and its wait is kept, not lost.
  explicit Signal(const boost::asio::any_io_executor& ex) : channel(ex, 1) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

BuildQueue::BuildQueue(const boost::asio::any_io_executor& ex) : signal_(std::make_unique<Signal>(ex)) {}

BuildQueue::~BuildQueue() = default;

bool BuildQueue::push(std::string path) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    paths_.push_back(std::move(path));
  }
  signal_->channel.try_send(boost::system::error_code{});  // a wake-up already pending is enough
  return true;
}

void BuildQueue::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The signal sent for a removed path may remain; pop then finds the queue empty and waits again.
  std::erase(paths_, path);
}

boost::asio::awaitable<std::optional<std::string>> BuildQueue::pop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return std::nullopt;
      if (!paths_.empty()) {
        std::string path = std::move(paths_.front());
        paths_.pop_front();
        co_return path;
      }
    }
    // The lock is released before this suspension, so senders are not blocked while the receiver
    // waits. as_tuple delivers an error as a value instead of throwing it.
    co_await signal_->channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

void BuildQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  signal_->channel.try_send(boost::system::error_code{});
}

}  // namespace zq::services::file_search
