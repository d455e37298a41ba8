// Binding a route family's handler functions to the shared state: each
// handler is a coroutine `(const AppState&, Request&)`; the bound copy of the
// state lives as long as the router. Header-only; immutable once bound.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"
#include "utils/async/runtime.h"

#include <functional>
#include <type_traits>

namespace zq::server::routes {

template <auto Handler>
http::Handler bind(const AppState& state) {
  return [state](http::Request& req) { return Handler(state, req); };
}

// `work` on the blocking pool. Erased to std::function so that the coroutine
// frames of unity-built handlers never hold a lambda's type (no linkage).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> blocking(F work) {
  return utils::run_blocking(std::function<std::invoke_result_t<F>()>(std::move(work)));
}

// `work` that may take minutes (an install's child processes, a download) on
// the pool for long work, so it never holds the threads every route's
// database calls wait on.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> long_blocking(F work) {
  return utils::run_long_blocking(std::function<std::invoke_result_t<F>()>(std::move(work)));
}

}  // namespace zq::server::routes
