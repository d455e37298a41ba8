// The asynchronous HTTP/1.1 client for loopback `http://` servers that a run
// holds a request or a stream open on for a long time (an agent's own
// server): nothing waits on a thread while the answer is pending, unlike the
// blocking client of http_client.h. Each request has a connection of its own,
// closed when the request or its reply is dropped or loses a race; its steps
// run on one strand, so a cancellation or a deadline never races its own
// completion. No time limit unless the request sets one. A Client is an
// immutable set of default headers: copies share it and any task may use it;
// a Reply belongs to the task that reads it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/async/stream.h"
#include "utils/net/http_client.h"

namespace zq::utils::async_http {

using Failure = http::Failure;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether `value` may go out as a header value: no control character but tab.
bool valid_header_value(std::string_view value);

struct Request {
  std::string method = "GET";
  std::string url;  // "http://host:port" with an optional path
  std::vector<std::pair<std::string, std::string>> query = {};  // percent-encoded when sent
  std::optional<std::string> json_body = {};                    // sent as application/json
  Headers headers = {};  // after the client's; a value that is not valid_header_value fails the build
  // Bounds every step of the request, its body's reading included.
  std::optional<std::chrono::steady_clock::time_point> deadline = {};
};

// An answer whose head arrived; its body is read from here.
class Reply {
 public:
  struct Connection;
  explicit Reply(std::shared_ptr<Connection> connection);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  long status() const;
  bool success() const { return status() >= 200 && status() < 300; }
  // "404 Not Found".
  std::string status_text() const;
  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;

  // The rest of the body, whole (by length, chunked or until the server closes).
  boost::asio::awaitable<std::expected<std::string, Failure>> text();
  // The rest of the body in pieces as they arrive; a broken body is one error item.
  TryStream<std::string> into_chunks() &&;

 private:
  std::shared_ptr<Connection> connection_;
};

class Client {
 public:
  // Headers sent with every request, in this order; a value holding a
  // control character other than tab is refused (a build failure).
  static std::expected<Client, Failure> create(Headers default_headers);

  // Sends the request and waits for the head of the answer; any status is an answer.
  boost::asio::awaitable<std::expected<Reply, Failure>> open(Request request) const;
  // The same, then the whole body.
  boost::asio::awaitable<std::expected<http::Response, Failure>> send(Request request) const;

 private:
  explicit Client(std::shared_ptr<const Headers> headers) : headers_(std::move(headers)) {}
  std::shared_ptr<const Headers> headers_;
};

}  // namespace zq::utils::async_http
