// Blocking HTTP requests through libcurl: crash reports, analytics, the
// task server's calls to the local API and the updater. A "HEAD" request
// reads no body. `send` uses a fresh connection each
// time; a `Client` keeps its connections open between requests. Both may be
// used from any thread at once; run them on the blocking pool, never on the
// async runtime.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace zq::utils::http {

// The standard reason phrase of a status ("Not Found"), or "<unknown status
// code>" for a number that has none.
std::string_view reason_phrase(long status);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds timeout{5000};  // bounds the whole request; 0: no limit
  std::chrono::milliseconds head_timeout{0};  // bounds the wait for the status and headers; 0: no limit
  bool direct = false;  // no proxy, whatever the environment says
  // The most body bytes taken, counted after any content decoding as they
  // arrive (so a compressed bomb stops early); past it the transfer ends
  // with a body failure "response body larger than N bytes". 0: no bound.
  std::size_t max_body_bytes = 0;
};

// Whether `url` is an https address, or, only when `loopback_http` is set
// (tests' loopback fakes), plain http to 127.0.0.1, [::1] or localhost.
bool secure_address(std::string_view url, bool loopback_http = false);

// What only some transfers need (the updater's), kept apart from Request.
struct TransferOptions {
  bool follow_redirects = false;  // to HTTPS addresses only, when set
  // Set: each piece of the body goes here as it arrives, with the announced
  // length (Content-Length) if any, instead of into the response; false stops
  // the transfer.
  std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)> on_chunk = {};
  // A certificate authority (PEM) trusted beside the system's.
  std::string extra_ca_pem = {};
  // Once requested, the transfer ends at once, whatever it waits on, with a
  // send failure "transfer cancelled".
  std::stop_token stop = {};
};

struct Response {
  long status = 0;
  std::string content_type;
  std::string body;
  // The final head's header fields, in order, names as sent and values
  // without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers = {};

  // "404 Not Found": the number and its standard reason phrase, or
  // "<unknown status code>" for a number that has none.
  std::string status_text() const;
  // The "etag" field when every byte of it is a tab or printable ASCII
  // (blank included); nothing when it is missing or holds any other byte.
  std::optional<std::string> entity_tag() const;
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
  std::expected<Response, Failure> send(const Request& request, const TransferOptions& options) const;

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

// One request on its own connection; the error is libcurl's description.
std::expected<Response, std::string> send(const Request& request);

}  // namespace zq::utils::http
