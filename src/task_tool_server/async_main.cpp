#include "task_tool_server/async_main.h"

#include <spdlog/spdlog.h>

#include "task_tool_server/assistant_mode.h"
#include "task_tool_server/backend_url.h"
#include "task_tool_server/environment.h"
#include "task_tool_server/task_server.h"
#include "utils/diagnostics/logging.h"
#include "utils/process/env.h"
#include "utils/values/version.h"

namespace zq::task_tool_server {

namespace {

awaitable<std::expected<void, std::string>> serve_session(int in_fd, int out_fd, const mcp::ServerInfo& info,
                                                  const mcp::ToolTable& tools) {
  auto op = mcp::serve(in_fd, out_fd, info, tools);
  auto served = co_await std::move(op);
  if (!served) {
    spdlog::error("serving error: {}", served.error().debug);
    co_return std::unexpected(std::move(served.error().message));
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace

awaitable<std::expected<void, std::string>> async_main(int in_fd, int out_fd) {
  const auto no_color = utils::env::get("NO_COLOR");
  utils::init_debug_logging(!no_color || no_color->empty());
  spdlog::debug("[MCP] Starting MCP task server version {}...", utils::kAppVersion);

  auto resolve = resolve_backend_url();
  auto base_url = co_await std::move(resolve);
  if (!base_url) co_return std::unexpected(std::move(base_url.error()));

  if (text_variable("ZELQO_BUTLER_MODE")) {
    auto start = start_assistant_mode(*base_url);
    auto agent = co_await std::move(start);
    if (!agent) co_return std::unexpected(std::move(agent.error()));
    const mcp::ServerInfo info = (*agent)->info();
    auto op = serve_session(in_fd, out_fd, info, (*agent)->tools());
    co_return co_await std::move(op);
  }

  TaskServer server(*base_url);
  auto init = server.init();
  co_await std::move(init);
  const mcp::ServerInfo info = server.info();
  auto op = serve_session(in_fd, out_fd, info, server.tools());
  co_return co_await std::move(op);
}

}  // namespace zq::task_tool_server
