// A runtime that lives as long as the test process, for services whose
// background work (a build or walk on the blocking pool) may resume after the
// test that started it has ended. Thread-safe, like the Runtime itself.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>

#include "utils/async/runtime.h"

namespace zq::test {

utils::Runtime& test_runtime();

namespace detail {
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> task) {
  co_return co_await std::move(task);
}
}  // namespace detail

// Runs `task` on the test runtime, where the work it starts lives on, and
// waits for its result.
template <class T>
T on_test_runtime(boost::asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(test_runtime().executor(), std::move(task), boost::asio::use_future).get();
  } else {
    return *boost::asio::co_spawn(test_runtime().executor(), detail::as_optional(std::move(task)),
                                  boost::asio::use_future)
                .get();
  }
}

}  // namespace zq::test
