/*
 * Starts the agent server for an assistant whose id comes from the environment or, failing that,
 * from the application's bootstrap endpoint. The endpoint is asked up to three times, with the
 * blocking HTTP call run apart from the coroutine that waits for it. Errors travel as text in the
 * expected value, and a server is built only once an id is known.
 */
#include "task_tool_server/assistant_mode.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "task_tool_server/backend_url.h"
#include "task_tool_server/environment.h"
#include "task_tool_server/local_api_client.h"
#include "utils/async/runtime.h"
#include "utils/json/node.h"
#include "utils/net/http_client.h"
#include "utils/text/redact.h"

namespace zq::task_tool_server {

namespace asio = boost::asio;

namespace {

// One attempt: the id, or the failure text of the attempt.
std::expected<std::string, std::string> ask_bootstrap(const utils::http::Client& client,
                                                      const utils::http::Request& request, int attempt) {
  auto reply = client.send(request);
  if (!reply) {
    std::string failure = "Failed to call bootstrap endpoint: " + reply.error().text();
    // User information is stripped from any URL in the text before it is logged.
    spdlog::warn("[MCP] Bootstrap attempt {}/3 failed: {}", attempt, utils::strip_urls_userinfo_in_text(failure));
    return std::unexpected(std::move(failure));
  }
  auto body = utils::json::parse_ordered(reply->body);
  if (!body) return std::unexpected("Failed to parse bootstrap response: error decoding response body");
  // Each level is checked before the next is read, so a body that is no object, lacks data or has
  // an id that is not a string ends in the same error below.
  if (body->is_object()) {
    auto data = body->find("data");
    if (data != body->end() && data->is_object()) {
      auto id = data->find("assistant_id");
      if (id != data->end() && id->is_string()) return id->get<std::string>();
    }
  }
  return std::unexpected("Bootstrap response missing data.assistant_id");
}

}  // namespace

// Takes the URL by value so that the coroutine's frame owns it across the waits.
asio::awaitable<std::expected<std::string, std::string>> bootstrap_assistant_id(std::string base_url) {
  const utils::http::Client client;
  utils::http::Request request;
  request.method = "POST";
  request.url = join_api_url(base_url, "/api/ai-agent/zelqo/bootstrap");
  request.timeout = kApiRequestLimit;
  add_api_token(request);
  const auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  std::string last_failure;
  // The first attempt starts at once and the others after a second each, so three failures include
  // two waits. The number 3 also stands in the log and error texts and has to change with it.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      timer.expires_after(std::chrono::seconds(1));
      auto wait = timer.async_wait(asio::use_awaitable);
      co_await std::move(wait);
    }
    // The lambda refers to the client and request in this frame; that holds because the coroutine
    // awaits the result before it goes on or ends.
    auto op = utils::run_blocking([&client, &request, attempt] { return ask_bootstrap(client, request, attempt); });
    auto id = co_await std::move(op);
    if (id) {
      spdlog::info("[MCP] Auto-fetched assistant_id on attempt {}", attempt);
      co_return std::move(*id);
    }
    // Replaced on each failure, so the final error names only the last cause.
    last_failure = std::move(id.error());
  }
  co_return std::unexpected("Failed to fetch assistant_id after 3 attempts: " + last_failure);
}

asio::awaitable<std::expected<std::unique_ptr<AgentServer>, std::string>> start_assistant_mode(std::string base_url) {
  spdlog::info("[MCP] Butler mode detected, starting AgentServer...");
  auto execution_id = text_variable("ZELQO_EXECUTION_ID");
  std::string assistant_id;
  if (auto given = text_variable("ZELQO_ASSISTANT_ID")) {
    spdlog::info("[MCP] Using assistant_id from ZELQO_ASSISTANT_ID env");
    assistant_id = std::move(*given);
  } else {
    spdlog::info("[MCP] ZELQO_ASSISTANT_ID not set, auto-fetching via bootstrap...");
    // The URL is copied into this call because it is still needed for the server below.
    auto op = bootstrap_assistant_id(base_url);
    auto fetched = co_await std::move(op);
    // Without an id no server is made, and the caller gets the bootstrap error.
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    assistant_id = std::move(*fetched);
  }
  co_return std::make_unique<AgentServer>(std::move(base_url), std::move(assistant_id), std::move(execution_id));
}

}  // namespace zq::task_tool_server
