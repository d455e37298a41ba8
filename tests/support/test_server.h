// Serves a built router on 127.0.0.1 with a port the system picks, on a
// runtime of its own, for tests of the HTTP layer and the API. Header-only
// so that only test binaries that serve pull in the server library.
#pragma once

#include "server/http/server.h"
#include "utils/async/runtime.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace zq::test {

class TestServer {
 public:
  explicit TestServer(server::http::Router router, server::http::ConnectionLimits limits = {})
      : TestServer(std::move(router).build(), limits) {}
  explicit TestServer(std::shared_ptr<const server::http::Service> service, server::http::ConnectionLimits limits = {})
      : runtime_(2) {
    auto bound = server::http::Server::bind(runtime_.executor(), "127.0.0.1", 0, std::move(service), limits);
    if (!bound) throw std::runtime_error("bind failed: " + bound.error());
    server_ = std::move(*bound);
    utils::spawn(runtime_.executor(), serve(server_.get(), &served_), "test server");
  }
  // A handler's blocking work still under way is waited for by the runtime's own end.
  ~TestServer() { stop(); }

  std::uint16_t port() const { return server_->port(); }
  const utils::Executor executor() const { return runtime_.executor(); }

  // Starts the graceful shutdown; `wait_stopped` tells whether serving ended in time.
  void begin_stop() { server_->shutdown(); }
  bool wait_stopped(std::chrono::milliseconds limit) {
    return done_.wait_for(limit) == std::future_status::ready;
  }
  void stop() {
    begin_stop();
    wait_stopped(std::chrono::seconds(30));
  }

 private:
  static boost::asio::awaitable<void> serve(server::http::Server* s, std::promise<void>* served) {
    co_await s->serve();
    served->set_value();
  }

  utils::Runtime runtime_;
  std::unique_ptr<server::http::Server> server_;
  std::promise<void> served_;
  std::shared_future<void> done_ = served_.get_future().share();
};

}  // namespace zq::test
