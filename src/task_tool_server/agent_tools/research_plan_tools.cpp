// Research plans: a plan file registered in the unified memory with the
// source files it is about, read back, and checked for staleness.
#include "task_tool_server/agent_server.h"
#include "utils/text/percent_encoding.h"

namespace zq::task_tool_server {

namespace {

// The route requires a summary; the title is the text the agent gave for it.
struct ResearchPlanToolsSave {
  std::string workspace_dir;
  std::string title;
  std::string summary;
  std::string file_path;
  std::vector<std::string> related_files;
};
BOOST_DESCRIBE_STRUCT(ResearchPlanToolsSave, (), (workspace_dir, title, summary, file_path, related_files))

std::string research_plan_path(std::string_view id) {
  return "/api/memory/research-plans/" + utils::encode_path_segment(id);
}

}  // namespace

awaitable<mcp::CallOutcome> AgentServer::research_plan_save(ResearchPlanSaveParams params) const {
  ResearchPlanToolsSave body{std::move(params.workspace_dir), params.title, params.title, std::move(params.file_path),
                             params.related_files.value_or(std::vector<std::string>{})};
  auto op = pass_on(api_request("POST", "/api/memory/research-plans", utils::json::to_json(body)));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::research_plan_read(ResearchPlanReadParams params) const {
  auto op = pass_on(api_request("GET", research_plan_path(params.id) + "/content"));
  co_return co_await std::move(op);
}

awaitable<mcp::CallOutcome> AgentServer::research_plan_check_freshness(ResearchPlanCheckFreshnessParams params) const {
  auto op = pass_on(api_request("GET", research_plan_path(params.id) + "/staleness?" +
                                           utils::encode_form({{"workspace_dir", params.workspace_dir}})));
  co_return co_await std::move(op);
}

}  // namespace zq::task_tool_server
