// The HTTP/1.1 server: binds a listening socket, accepts connections and runs
// each as a task on its own strand of the runtime, answering requests with a
// Service. `shutdown` stops accepting, closes idle keep-alive connections and
// open streams (server-sent events, WebSockets) and lets requests in flight
// finish; `serve` returns once every connection has ended. A client that
// closes its connection while its request is handled cancels the handler.
// Thread-safe.
#pragma once

#include "server/http/router.h"
#include "utils/async/runtime.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zq::server::http {

// How long a client may keep a connection waiting on it; past a limit the
// connection is closed without an answer.
struct ConnectionLimits {
  // From the accept, or from the first byte of a later request, to the end of its header.
  std::chrono::milliseconds header{std::chrono::seconds(30)};
  // Between two reads of a request body.
  std::chrono::milliseconds body_read{std::chrono::seconds(60)};
  // Between requests on a kept-alive connection.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // For a reply's head and text body, each chunk of a file or event stream,
  // and each short answer: a client that stops reading is closed.
  std::chrono::milliseconds write{std::chrono::seconds(60)};
};

class Server {
 public:
  // Resolves `host` and binds the first address that accepts `port` (0: one
  // the system picks). The error is the last bind error, or "could not resolve
  // to any address".
  static std::expected<std::unique_ptr<Server>, std::string> bind(const utils::Executor& ex, std::string_view host,
                                                                   std::uint16_t port,
                                                                   std::shared_ptr<const Service> service,
                                                                   ConnectionLimits limits = {});
  // Serves on a socket already bound and listening (taken over and closed
  // with the server); the error when it is none.
  static std::expected<std::unique_ptr<Server>, std::string> adopt(const utils::Executor& ex, int listening_fd,
                                                                    std::shared_ptr<const Service> service,
                                                                    ConnectionLimits limits = {});
  ~Server();

  std::uint16_t port() const;
  boost::asio::awaitable<void> serve();
  void shutdown();

  struct Impl;  // defined where the connections are served

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace zq::server::http
