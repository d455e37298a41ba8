// Blocking HTTP requests to outside services through libcurl (crash reports and
// crash-report events). Every call uses its own handle, so calls may run on any
// thread at once; run them on the blocking pool, never on the async runtime.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zq::utils::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds timeout{5000};  // bounds the whole request
};

struct Response {
  long status = 0;
  std::string content_type;
  std::string body;

  // "404 Not Found": the number and its standard reason phrase.
  std::string status_text() const;
};

// Fails only when no answer arrived (connection, time-out, TLS); any status is
// an answer. The error is libcurl's description.
std::expected<Response, std::string> send(const Request& request);

}  // namespace zq::utils::http
