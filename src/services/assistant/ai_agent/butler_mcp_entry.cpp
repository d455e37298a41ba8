/*
 * Finds the `task_tool_server` program and describes, as JSON, how to start it over stdio in
 * butler mode; a caller needs the path from the look-up before it can build the entry.
 */
#include "services/assistant/ai_agent/butler_mcp_entry.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "utils/process/companions.h"
#include "utils/text/text.h"

namespace zq::services::ai_agent {

std::optional<std::filesystem::path> butler_mcp_server_binary() {
  auto binary = utils::mcp_server_binary_path();
  if (!binary) spdlog::warn("task_tool_server binary not found, butler MCP tools will be unavailable");
  return binary;
}

nlohmann::ordered_json butler_mcp_server_entry(const std::filesystem::path& binary, const executors::ExecutionEnv& env,
                                               const std::optional<std::string>& backend_url) {
  // `ordered_json` keeps keys in the order they are added, where the plain `json` type would sort
  // them.
  nlohmann::ordered_json vars = nlohmann::ordered_json::object();
  vars["ZELQO_BUTLER_MODE"] = "true";
  if (backend_url) vars["ZELQO_BACKEND_URL"] = *backend_url;
  // An id that `env` lacks gets no key at all, rather than an empty value.
  for (const char* name : {"ZELQO_ASSISTANT_ID", "ZELQO_EXECUTION_ID"})
    if (auto value = env.get(name)) vars[name] = *value;
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["type"] = "stdio";
  // A native path may hold bytes that are not UTF-8, on which nlohmann's `dump` throws by default,
  // so it is converted first.
  entry["command"] = utils::utf8_lossy(binary.native());
  entry["args"] = nlohmann::ordered_json::array();
  entry["env"] = std::move(vars);
  return entry;
}

}  // namespace zq::services::ai_agent
