#include "task_tool_server/mcp/tool.h"

#include <nlohmann/json.hpp>

namespace zq::task_tool_server::mcp {

void ToolTable::add(Tool tool) {
  std::string name = tool.name;
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

void ToolTable::remove(std::string_view name) { tools_.erase(std::string(name)); }

const Tool* ToolTable::find(std::string_view name) const {
  auto it = tools_.find(std::string(name));
  return it == tools_.end() ? nullptr : &it->second;
}

nlohmann::ordered_json ToolTable::list() const {
  auto tools = nlohmann::ordered_json::array();
  for (const auto& [name, tool] : tools_)
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", *tool.input_schema}});
  return tools;
}

awaitable<CallOutcome> ready(CallOutcome outcome) { co_return outcome; }

RpcError invalid_parameters(std::string_view reason) {
  return RpcError{kInvalidParams, "failed to deserialize parameters: " + std::string(reason)};
}

}  // namespace zq::task_tool_server::mcp
