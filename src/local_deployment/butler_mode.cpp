/*
 * Fills the environment of one run with what the dispatcher needs: prompt, assistant id, flag and
 * MCP server entry. Each part that cannot be had is left out and the rest still applies.
 */
#include "local_deployment/butler_mode.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "local_deployment/run_environment.h"
#include "services/assistant/ai_agent/butler_instruction.h"
#include "services/assistant/ai_agent/butler_mcp_entry.h"
#include "utils/process/env.h"

namespace zq::local_deployment {

// env, task and bootstrap are held by reference across the co_await, so the caller must keep them
// alive until the coroutine completes; db is owned.
boost::asio::awaitable<void> apply_butler_mode(executors::ExecutionEnv& env, const db::models::Task& task,
                                               services::ai_agent::AssistantBootstrap& bootstrap, db::DBService db) {
  env.butler_prompt = std::string(services::ai_agent::butler_instruction());
  auto ensuring = bootstrap.ensure_zelqo_bootstrap(std::move(db));
  auto bootstrapped = co_await std::move(ensuring);
  // On failure the id is not set here, and any value already in env stays.
  if (bootstrapped) env.insert("ZELQO_ASSISTANT_ID", bootstrapped->assistant_id);
  else spdlog::warn("Failed to bootstrap zelqo workspace for butler: {}", bootstrapped.error().to_string());
  env.insert("ZELQO_BUTLER_MODE", "true");

  if (auto binary = services::ai_agent::butler_mcp_server_binary()) {
    const std::string url = env.get("ZELQO_BACKEND_URL").value_or("http://127.0.0.1:19420");
    // Built after the inserts above, so the env passed in already carries the flag and, if known,
    // the id.
    auto entry = services::ai_agent::butler_mcp_server_entry(*binary, env, url);
    // The application's own build directory: the workspace's is the agent's.
    if (auto dir = utils::env::get(kBuildOutputVar)) entry["env"][std::string(kBuildOutputVar)] = *dir;
    spdlog::info("Butler MCP server config assembled (mcp_command={}, backend_url={}, has_assistant_id={})",
                 binary->string(), url, env.get("ZELQO_ASSISTANT_ID").has_value());
    // Replaces an entry already registered under this name.
    env.mcp_servers.insert_or_assign(services::ai_agent::kButlerMcpServerName,
                                     std::make_shared<const nlohmann::ordered_json>(std::move(entry)));
  }
  spdlog::info("Butler mode detected for task '{}', injecting dispatcher role prompt + MCP config", task.title);
}

}  // namespace zq::local_deployment
