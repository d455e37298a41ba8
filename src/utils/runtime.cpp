#include "utils/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

namespace zq::utils {

boost::asio::thread_pool& rt() {
  // Never destroyed: a worker may still run when static destructors do.
  static auto* pool = new boost::asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

namespace detail {

void block_on_void(std::function<boost::asio::awaitable<void>()> make) {
  boost::asio::co_spawn(rt(), std::move(make), boost::asio::use_future).get();
}

}  // namespace detail
}  // namespace zq::utils
