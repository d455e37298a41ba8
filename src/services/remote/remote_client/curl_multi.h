// The shared-service client's HTTP side: one libcurl multi handle (its
// connection cache is the client's one pool) driven by one thread of its own,
// so a request of up to 30 seconds holds no runtime or blocking-pool thread.
// Each completion resumes its caller on the caller's executor; a cancelled
// caller's transfer is removed at once. Thread-safe; `perform` may be awaited
// from any executor at the same time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::remote_client {

struct CurlRequest {
  std::string method;  // "HEAD" reads no body
  std::string url;
  std::vector<std::string> headers;  // "Name: value", in this order
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30'000};
};

struct CurlResponse {
  long status = 0;
  std::string content_type;
  std::string body;
};

struct CurlFailure {
  bool timeout = false;
  std::string detail;  // libcurl's description; never the address or a header
};

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  // Nothing when libcurl cannot make the multi handle; its description then.
  static std::expected<std::shared_ptr<CurlMulti>, std::string> create(std::string user_agent);
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  boost::asio::awaitable<std::expected<CurlResponse, CurlFailure>> perform(CurlRequest request);

  struct State;

 private:
  explicit CurlMulti(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;  // shared with the driving thread and cancellation handlers
};

}  // namespace zq::services::remote_client
