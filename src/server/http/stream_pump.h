// Reads a stream on a task of its own so that its next item can be awaited
// together with a deadline (keep-alive comments, heartbeat pings) without
// losing an item that arrives as the deadline passes, and so that items
// arriving while the consumer writes wait for it, up to a bound, to be
// taken together. Used by one consumer task on one strand, where the reader
// runs too; not thread-safe. Destroying the pump cancels the reader's wait
// for the next item, so the stream goes with the pump.
#pragma once

#include "utils/async/runtime.h"
#include "utils/async/stream.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zq::server::http {

struct StreamEnd {};
struct DeadlinePassed {};

template <class T>
class StreamPump {
 public:
  // The reader reads ahead while fewer than `ahead_bytes` of items (their
  // texts' sizes) wait, and always until one waits.
  StreamPump(const utils::Executor& ex, utils::BoxedStream<T> stream, std::size_t ahead_bytes = 0);
  ~StreamPump();
  StreamPump(const StreamPump&) = delete;
  StreamPump& operator=(const StreamPump&) = delete;

  boost::asio::awaitable<std::variant<T, StreamEnd, DeadlinePassed>> next_until(
      std::chrono::steady_clock::time_point deadline);
  // The next item when one waits already; nothing otherwise (next_until
  // tells whether the stream ended).
  std::optional<T> try_next();
  // Ends a waiting next_until early, as if its deadline passed. Call it on
  // the consumer's executor.
  void wake();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

extern template class StreamPump<std::string>;
extern template class StreamPump<std::expected<std::string, std::string>>;

}  // namespace zq::server::http
