// The one request path of both tool sets to the local API of zelqo-desktop:
// the base address, one HTTP client and the request time limit, how a reply
// becomes the data a tool reads or the failure it answers, and how results
// are written (two-space indent, non-ASCII as it is). Every request carries
// the local API's token when the process has one (ZELQO_API_TOKEN). Read-only
// once built; the client is safe to use from several calls at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "task_tool_server/backend_url.h"
#include "task_tool_server/envelope.h"
#include "task_tool_server/mcp/tool.h"
#include "utils/json/record.h"
#include "utils/net/http_client.h"

namespace zq::task_tool_server {

using boost::asio::awaitable;

// A tool's failure, ready to be its answer.
using ToolFailure = mcp::CallToolResult;

// Adds the local API's token (ZELQO_API_TOKEN) to a request, when the process has one.
void add_api_token(utils::http::Request& request);

class LocalApiClient {
 public:
  explicit LocalApiClient(std::string base_url, std::chrono::milliseconds request_limit = kApiRequestLimit);

  // join_api_url of the base and `path`.
  std::string url(std::string_view path) const;

  // Whose time limit bounds a request: the request limit, or the route's own
  // (for routes that wait longer than the request limit; see kApiRequestLimit).
  enum class Limit { ours, the_routes };

  // A request to the local API; a body goes as JSON.
  utils::http::Request api_request(std::string method, std::string_view path,
                                   std::optional<std::string> json_body = std::nullopt,
                                   Limit limit = Limit::ours) const;

  // Sends and judges the reply: the envelope's data read as T, or the failure.
  template <class T>
  awaitable<std::expected<T, ToolFailure>> send_request(utils::http::Request request) const {
    auto op = send_for_body(std::move(request));
    auto body = co_await std::move(op);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto envelope = utils::json::from_json<ApiResponseEnvelope<T>>(*body);
    if (!envelope) co_return std::unexpected(decode_failure());
    if (!envelope->success) co_return std::unexpected(api_failure(envelope->message));
    if (!envelope->data) co_return std::unexpected(err("Zelqo API response missing data field"));
    co_return std::move(*envelope->data);
  }
  // The same for replies whose data is not used.
  awaitable<std::expected<void, ToolFailure>> send_request_empty(utils::http::Request request) const;

  // {"success": false, "error": …, "details": … only when given}, flagged as an error.
  static ToolFailure err(std::string_view message, std::optional<std::string> details = std::nullopt);
  static ToolFailure err_value(const nlohmann::ordered_json& value);

  // A successful result holding the record or value as two-space-indented JSON.
  template <class R>
  static mcp::CallToolResult success(const R& record) {
    return success_json(utils::json::to_json(record));
  }
  static mcp::CallToolResult success_json(const std::string& compact);

 private:
  // Transport and status checks; the body of a 2xx reply.
  awaitable<std::expected<std::string, ToolFailure>> send_for_body(utils::http::Request request) const;
  static ToolFailure decode_failure();
  static ToolFailure api_failure(const std::optional<std::string>& message);

  std::string base_url_;
  std::chrono::milliseconds request_limit_;

 protected:
  // For requests with limits of their own (the task tools' start-up).
  utils::http::Client client_;
};

}  // namespace zq::task_tool_server
