/*
 * Turns a tool's call into an HTTP exchange with the local API, and the reply into data or a ready
 * failure. api_request builds the request, send_for_body sends it off the coroutine's thread and
 * rejects transport errors and non-2xx statuses, and the send functions then decode the envelope
 * and check its success flag. Each stage returns early with a ToolFailure, so a later one sees
 * only what passed the earlier ones. Failures are built through err and err_value, which indent
 * their JSON the same way as successful results.
 */
#include "task_tool_server/local_api_client.h"

#include <nlohmann/json.hpp>

#include "task_tool_server/tool_results.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"

namespace zq::task_tool_server {

namespace {

using Json = nlohmann::ordered_json;

// Pretty JSON as tool results show it; nothing when the value cannot be written.
std::optional<std::string> local_api_pretty(const Json& value) {
  try {
    // The strict handler throws on invalid UTF-8, and the catch turns that into an empty result
    // that callers replace with a fixed text.
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void add_api_token(utils::http::Request& request) {
  if (auto token = utils::env::get(utils::kApiTokenVar)) request.headers.emplace_back("Authorization", utils::bearer(*token));
}

LocalApiClient::LocalApiClient(std::string base_url, std::chrono::milliseconds request_limit)
    : base_url_(std::move(base_url)), request_limit_(request_limit) {}

std::string LocalApiClient::url(std::string_view path) const { return join_api_url(base_url_, path); }

utils::http::Request LocalApiClient::api_request(std::string method, std::string_view path,
                                                 std::optional<std::string> json_body, Limit limit) const {
  utils::http::Request request;
  request.method = std::move(method);
  request.url = url(path);
  // For the_routes the request carries zero instead of request_limit_, so this client's own limit
  // does not cut a long wait short.
  request.timeout = limit == Limit::ours ? request_limit_ : std::chrono::milliseconds(0);
  add_api_token(request);
  if (json_body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(*json_body);
  }
  return request;
}

awaitable<std::expected<std::string, ToolFailure>> LocalApiClient::send_for_body(utils::http::Request request) const {
  // A call the agent cancels ends its request too, instead of holding the
  // API and a pool thread until the answer or the time limit.
  auto op = utils::run_blocking_stoppable([this, &request](std::stop_token stop) {
    // The request is captured by reference; it lives in this coroutine's frame, which stays in
    // place while the send is awaited.
    return client_.send(request, utils::http::TransferOptions{.stop = std::move(stop)});
  });
  auto reply = co_await std::move(op);
  if (!reply) {
    if (reply.error().kind == utils::http::Failure::Kind::body)
      co_return std::unexpected(err("Failed to parse Zelqo API response", reply.error().text()));
    co_return std::unexpected(err("Failed to connect to Zelqo API", reply.error().text()));
  }
  // A 3xx reply that gets this far counts as a failure too. A 204 passes, but its empty body then
  // fails to decode as an envelope.
  if (reply->status < 200 || reply->status > 299)
    co_return std::unexpected(err("Zelqo API returned error status: " + reply->status_text()));
  co_return std::move(reply->body);
}

awaitable<std::expected<void, ToolFailure>> LocalApiClient::send_request_empty(utils::http::Request request) const {
  auto op = send_for_body(std::move(request));
  auto body = co_await std::move(op);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = utils::json::from_json<EmptyApiResponse>(*body);
  if (!envelope) co_return std::unexpected(decode_failure());
  if (!envelope->success) co_return std::unexpected(api_failure(envelope->message));
  co_return std::expected<void, ToolFailure>{};
}

ToolFailure LocalApiClient::decode_failure() {
  return err("Failed to parse Zelqo API response", "error decoding response body");
}

ToolFailure LocalApiClient::api_failure(const std::optional<std::string>& message) {
  // Only an absent message becomes "Unknown error"; an empty one is kept as empty details.
  return err("Zelqo API returned error", message.value_or("Unknown error"));
}

ToolFailure LocalApiClient::err(std::string_view message, std::optional<std::string> details) {
  McpErrorResponse response{false, std::string(message), std::move(details)};
  // The record is written compactly and parsed back into an ordered value, so its fields keep
  // their order when indented.
  auto value = utils::json::parse_ordered(utils::json::to_json(response));
  return err_value(value ? *value : Json(nullptr));
}

ToolFailure LocalApiClient::err_value(const Json& value) {
  return ToolFailure{local_api_pretty(value).value_or("Failed to serialize error"), true};
}

mcp::CallToolResult LocalApiClient::success_json(const std::string& compact) {
  auto value = utils::json::parse_ordered(compact);
  std::optional<std::string> text = value ? local_api_pretty(*value) : std::nullopt;
  return mcp::CallToolResult{text.value_or("Failed to serialize response"), false};
}

}  // namespace zq::task_tool_server
