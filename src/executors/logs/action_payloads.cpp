/*
 * Makes a tool call's markdown result by storing the text as one JSON string, unparsed.
 */
#include "executors/logs/action_payloads.h"

#include <nlohmann/json.hpp>

namespace zq::executors::logs {

ToolResult ToolResult::markdown(std::string text) {
  return ToolResult{result_type::Markdown{}, utils::json::Value(nlohmann::ordered_json(std::move(text)))};
}

}  // namespace zq::executors::logs
