// Skills: a skill's configuration written, with the form through which the
// user hands the application its token, and every skill reloaded.
#include "task_tool_server/agent_results.h"
#include "task_tool_server/agent_server.h"
#include "task_tool_server/agent_tools/a2ui_forms.h"
#include "utils/text/percent_encoding.h"

namespace zq::task_tool_server {

namespace {

// `config_json` and `agent_profiles` travel as the strings given, unparsed.
struct SkillToolsUpsertBody {
  std::string config_json;
  bool enabled = true;
  std::string skill_type;
  OptionalText agent_profiles;
};
BOOST_DESCRIBE_STRUCT(SkillToolsUpsertBody, (), (config_json, enabled, skill_type, agent_profiles))

}  // namespace

awaitable<mcp::CallOutcome> AgentServer::upsert_skill(UpsertSkillParams params) const {
  SkillToolsUpsertBody body{std::move(params.config_json), params.enabled.value_or(true),
                            std::move(params.skill_type), std::move(params.agent_profiles)};
  auto op = send_request<utils::json::Value>(api_request(
      "PUT", "/api/skills/" + utils::encode_path_segment(params.skill_id), utils::json::to_json(body)));
  auto stored = co_await std::move(op);
  if (!stored) co_return std::move(stored.error());
  auto form = build_token_form(params.skill_id);
  co_return success(UpsertSkillResult{true, std::move(params.skill_id), true, std::move(form)});
}

awaitable<mcp::CallOutcome> AgentServer::reload_skills() const {
  auto op = send_request<utils::json::Value>(api_request("POST", "/api/skills/reload", R"({"config":{}})", Limit::the_routes));
  auto reloaded = co_await std::move(op);
  if (!reloaded) co_return std::move(reloaded.error());
  co_return success(
      ReloadSkillsResult{true, "Skills reloaded successfully. MCP servers reconnected with latest credentials."});
}

}  // namespace zq::task_tool_server
