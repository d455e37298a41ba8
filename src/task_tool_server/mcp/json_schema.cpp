/*
 * Builds shared, immutable JSON documents; with the parsing done here, the header's templates need
 * only the forward declarations of the JSON library. Malformed text makes parse throw.
 */
#include "task_tool_server/mcp/json_schema.h"

#include <nlohmann/json.hpp>

namespace zq::task_tool_server::mcp {

std::shared_ptr<const nlohmann::ordered_json> schema::parse(const std::string& text) {
  return std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::parse(text));
}

std::shared_ptr<const nlohmann::ordered_json> empty_object_schema() {
  return std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json{{"type", "object"}});
}

}  // namespace zq::task_tool_server::mcp
