/*
 * Copies one text member out of a JSON reply, checking its type first because nlohmann's
 * `get<std::string>` throws on a non-string.
 */
#include "task_tool_server/agent_results.h"

#include <nlohmann/json.hpp>

namespace zq::task_tool_server {

std::optional<std::string> text_member(const utils::json::Value& record, std::string_view key) {
  const auto& value = record.get();
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace zq::task_tool_server
