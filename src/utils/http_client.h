// Blocking HTTP requests through libcurl: crash reports, analytics and the
// task server's calls to the local API. `send` uses a fresh connection each
// time; a `Client` keeps its connections open between requests. Both may be
// used from any thread at once; run them on the blocking pool, never on the
// async runtime.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zq::utils::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds timeout{5000};  // bounds the whole request; 0: no limit
  std::chrono::milliseconds head_timeout{0};  // bounds the wait for the status and headers; 0: no limit
  bool direct = false;  // never through a proxy (a request to this application itself)
};

struct Response {
  long status = 0;
  std::string content_type;
  std::string body;

  // "404 Not Found": the number and its standard reason phrase, or
  // "<unknown status code>" for a number that has none.
  std::string status_text() const;
};

// Why no complete answer arrived.
struct Failure {
  enum class Kind {
    build,    // the request could not be made (unusable URL or scheme)
    send,     // no answer: connection refused or broken before the head
    timeout,  // a time limit passed
    body,     // the head arrived, the body broke off
  };
  Kind kind = Kind::send;
  std::string url;
  std::string detail;  // libcurl's description

  // The texts agents see: "builder error", "error sending request for url (…)",
  // "error reading response body".
  std::string text() const;
};

// A pool of open connections. Copies share it.
class Client {
 public:
  Client();
  // Any status is an answer.
  std::expected<Response, Failure> send(const Request& request) const;

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// One request on its own connection; the error is libcurl's description.
std::expected<Response, std::string> send(const Request& request);

}  // namespace zq::utils::http
