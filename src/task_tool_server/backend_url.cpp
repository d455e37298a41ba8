#include "task_tool_server/backend_url.h"

#include <spdlog/spdlog.h>

#include "task_tool_server/environment.h"
#include "utils/async/runtime.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"
#include "utils/process/port_file.h"
#include "utils/text/redact.h"

namespace zq::task_tool_server {

namespace {

// The first variable that is set, even when a later one would be usable.
std::optional<std::string> first_set(std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (auto value = text_variable(name)) return value;
  return std::nullopt;
}

}  // namespace

std::string join_api_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(base) + "/" + std::string(path);
}

boost::asio::awaitable<std::expected<std::string, std::string>> resolve_backend_url() {
  if (auto url = text_variable("ZELQO_BACKEND_URL")) {
    // A password in the URL stays out of the log.
    spdlog::info("[MCP] Using backend URL from ZELQO_BACKEND_URL: {}", utils::strip_url_userinfo(*url));
    co_return *url;
  }
  const std::string host = first_set({"MCP_HOST", "HOST"}).value_or("127.0.0.1");

  std::uint16_t port = 0;
  if (auto text = first_set({"MCP_PORT", "BACKEND_PORT", "PORT"})) {
    spdlog::info("[MCP] Using port from environment: {}", *text);
    auto parsed = utils::parse_port(*text);
    if (!parsed) co_return std::unexpected("Invalid port value '" + *text + "': " + parsed.error().message());
    port = *parsed;
  } else {
    auto op = utils::run_blocking([] { return utils::read_port_file("zelqo"); });
    auto from_file = co_await std::move(op);
    if (!from_file) co_return std::unexpected(from_file.error().message());
    port = *from_file;
    spdlog::info("[MCP] Using port from port file: {}", port);
    if (!text_variable(utils::kApiTokenVar)) {
      auto reading = utils::run_blocking([] { return utils::read_token_file("zelqo"); });
      auto token = co_await std::move(reading);
      if (token) utils::env::set(utils::kApiTokenVar, *token);
      else spdlog::warn("[MCP] Cannot read the API token file: {}", token.error().message());
    }
  }
  std::string url = "http://" + host + ":" + std::to_string(port);
  spdlog::info("[MCP] Using backend URL: {}", utils::strip_url_userinfo(url));
  co_return url;
}

}  // namespace zq::task_tool_server
