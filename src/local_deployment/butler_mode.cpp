#include "local_deployment/butler_mode.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "local_deployment/run_environment.h"
#include "services/ai_agent/butler_instruction.h"
#include "utils/companions.h"
#include "utils/env.h"
#include "utils/text.h"

namespace zq::local_deployment {

nlohmann::ordered_json butler_mcp_server_entry(const executors::ExecutionEnv& env,
                                               const std::filesystem::path& binary) {
  nlohmann::ordered_json vars = nlohmann::ordered_json::object();
  vars["ZELQO_BUTLER_MODE"] = "true";
  vars["ZELQO_BACKEND_URL"] = env.get("ZELQO_BACKEND_URL").value_or("http://127.0.0.1:19420");
  if (auto id = env.get("ZELQO_ASSISTANT_ID")) vars["ZELQO_ASSISTANT_ID"] = *id;
  // The application's own build directory, not the workspace's.
  if (auto dir = utils::env::get(kBuildOutputVar)) vars[std::string(kBuildOutputVar)] = *dir;
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["type"] = "stdio";
  entry["command"] = utils::utf8_lossy(binary.native());
  entry["args"] = nlohmann::ordered_json::array();
  entry["env"] = std::move(vars);
  return entry;
}

boost::asio::awaitable<void> apply_butler_mode(executors::ExecutionEnv& env, const db::models::Task& task,
                                               services::ai_agent::AssistantBootstrap& bootstrap, db::DBService db) {
  env.butler_prompt = std::string(services::ai_agent::butler_instruction());
  auto ensuring = bootstrap.ensure_zelqo_bootstrap(std::move(db));
  auto bootstrapped = co_await std::move(ensuring);
  if (bootstrapped) env.insert("ZELQO_ASSISTANT_ID", bootstrapped->assistant_id);
  else spdlog::warn("Failed to bootstrap zelqo workspace for butler: {}", bootstrapped.error().to_string());
  env.insert("ZELQO_BUTLER_MODE", "true");

  if (auto binary = utils::mcp_server_binary_path()) {
    auto entry = std::make_shared<const nlohmann::ordered_json>(butler_mcp_server_entry(env, *binary));
    const auto& url = (*entry)["env"]["ZELQO_BACKEND_URL"];
    spdlog::info("Butler MCP server config assembled (mcp_command={}, backend_url={}, has_assistant_id={})",
                 binary->string(), url.is_string() ? url.get<std::string>() : std::string(),
                 env.get("ZELQO_ASSISTANT_ID").has_value());
    env.mcp_servers.insert_or_assign("zelqo", std::move(entry));
  } else {
    spdlog::warn("task_tool_server binary not found, butler MCP tools will be unavailable");
  }
  spdlog::info("Butler mode detected for task '{}', injecting dispatcher role prompt + MCP config", task.title);
}

}  // namespace zq::local_deployment
