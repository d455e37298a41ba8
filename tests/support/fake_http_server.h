// A loopback HTTP/1.1 server for tests of outside-service clients, plain or
// over TLS with a certificate the test made: it answers each request through a
// handler and records what it received. Each
// connection has its own thread and stays open for further requests unless the
// client asks to close it, so the handler may run on several threads at once.
// `requests()` may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

namespace zq::test {

struct FakeRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body = {};

  // The first header of that name, compared without regard to case; "" when absent.
  std::string header(std::string_view name) const;
};

struct FakeResponse {
  int status = 200;
  std::string body = {};
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // waited before the head is sent
  std::vector<std::pair<std::string, std::string>> headers = {};  // sent after the standard ones
  bool announce_length = true;  // false: no Content-Length, the connection's end ends the body
  // Writes the rest of the body piece by piece (the writer answers false once
  // the client is gone); the connection closes when it returns.
  std::function<void(const std::function<bool(std::string_view)>&)> stream = {};
};

// A server certificate and its key, PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// The local API's reply envelope: success with `data_json` as data, or a
// failure with that message (null when absent).
FakeResponse api_success(std::string_view data_json, int status = 200);
FakeResponse api_failure(std::optional<std::string_view> message, int status = 200);

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const FakeRequest&)>;

  // `port` 0: one the system picks.
  explicit FakeHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt, std::uint16_t port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>", "https://…" over TLS
  std::vector<FakeRequest> requests() const;
  // Connections accepted so far.
  int connections() const { return connections_; }

  // A loopback port on which nothing listens, kept bound for the rest of the
  // process so no server is given it meanwhile.
  static std::uint16_t closed_port();

 private:
  void serve();
  struct Connection;
  void handle(int fd);
  // One request on the connection; false once it is closed or asked to close.
  bool handle_one(Connection& connection, std::string& pending);

  Handler handler_;
  std::shared_ptr<void> tls_;  // the TLS context, when serving TLS
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<FakeRequest> requests_;  // guarded by mu_
  std::vector<int> open_fds_;          // guarded by mu_; shut down when the server stops
  std::vector<std::thread> connection_threads_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace zq::test
