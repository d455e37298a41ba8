// The UUID type of tool parameters: read from four text forms (32 digits,
// hyphenated, braced, "urn:uuid:"), any letter case, with the tools' own
// error texts; written lower-case hyphenated. Plain value; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::task_tool_server::mcp {

struct ToolUuid {
  utils::Uuid value;
  bool operator==(const ToolUuid&) const = default;
};

// The UUID, or what is wrong with the text.
std::expected<utils::Uuid, std::string> parse_tool_uuid(std::string_view text);

}  // namespace zq::task_tool_server::mcp

template <>
struct zq::utils::json::Codec<zq::task_tool_server::mcp::ToolUuid> {
  static void write(Writer& w, const zq::task_tool_server::mcp::ToolUuid& v);
  static zq::task_tool_server::mcp::ToolUuid read(const Node& n, ReadContext& ctx);
};
