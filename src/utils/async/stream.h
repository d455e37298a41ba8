// Asynchronous streams: an object whose `next()` yields the next item or
// nothing at the end. Items that can fail carry an IoError. A stream is owned
// by one task and is not thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zq::utils {

struct IoError {
  enum class Kind { other, invalid_data };
  Kind kind = Kind::other;
  std::string message;
};

template <class T>
class Stream {
 public:
  virtual ~Stream() = default;
  virtual boost::asio::awaitable<std::optional<T>> next() = 0;
};

template <class T>
using BoxedStream = std::unique_ptr<Stream<T>>;

template <class T>
using TryStream = BoxedStream<std::expected<T, IoError>>;

}  // namespace zq::utils
