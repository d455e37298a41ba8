// The unbounded first-in-first-out queue of repository paths waiting for an
// index build: any number of senders, one receiving task. Closing it wakes the
// receiver, which then ends; paths still queued are dropped. Thread-safe: one mutex guards
// the paths and the closed flag; the wake-up signal is a channel of its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zq::services::file_search {

class BuildQueue {
 public:
  explicit BuildQueue(const boost::asio::any_io_executor& ex);
  ~BuildQueue();

  // False once closed.
  bool push(std::string path);
  // Drops every queued build of `path`.
  void remove(const std::string& path);
  // The next path; nothing once closed.
  boost::asio::awaitable<std::optional<std::string>> pop();
  void close();

 private:
  struct Signal;
  std::unique_ptr<Signal> signal_;  // holds at most one pending wake-up
  std::mutex mutex_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

}  // namespace zq::services::file_search
