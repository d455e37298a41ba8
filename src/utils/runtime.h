// The global runtime: a thread pool, created on first use and kept until the
// process ends, on which synchronous code runs asynchronous operations to
// completion (`block_on`) and lookups run their blocking file-system work.
// Thread-safe; the server's own runtime is a different one.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <utility>

namespace boost::asio {
class thread_pool;
}

namespace zq::utils {

boost::asio::thread_pool& rt();

namespace detail {
void block_on_void(std::function<boost::asio::awaitable<void>()> make);
}

// Runs `op` on the global runtime and waits for it; exceptions reach the
// caller. Safe from any thread except the global runtime's own workers.
template <class T>
T block_on(boost::asio::awaitable<T> op) {
  std::optional<T> out;
  detail::block_on_void([&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); });
  return std::move(*out);
}

}  // namespace zq::utils
