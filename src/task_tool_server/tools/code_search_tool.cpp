// Search of the code knowledge graph: the question and the workspace
// directory go to the local API; its answer is shown as it comes.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "task_tool_server/task_server.h"
#include "utils/text/text.h"

namespace zq::task_tool_server {

namespace {

struct PageIndexSearchBody {
  std::string workspace_dir;
  std::string query;
};
BOOST_DESCRIBE_STRUCT(PageIndexSearchBody, (), (workspace_dir, query))

// The process's working directory as text; empty when it cannot be read.
std::string current_directory_text() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : utils::utf8_lossy(cwd.native());
}

}  // namespace

awaitable<mcp::CallOutcome> TaskServer::pageindex_search(McpPageIndexSearchRequest params) const {
  PageIndexSearchBody body{params.workspace_dir ? std::move(*params.workspace_dir) : current_directory_text(),
                           std::move(params.query)};
  auto op = send_request<nlohmann::ordered_json>(
      api_request("POST", "/api/memory/kg/pageindex/search", utils::json::to_json(body), Limit::the_routes));
  auto data = co_await std::move(op);
  if (!data) co_return std::move(data.error());  // a null data is missing data too
  co_return success_json(data->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace zq::task_tool_server
