#include "task_tool_server/mcp/tool_uuid.h"

#include <fmt/format.h>

#include <array>

namespace zq::task_tool_server::mcp {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::expected<utils::Uuid, std::string> parse_tool_uuid(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;  // of `body` in `text`, for positions in messages
  bool needs_groups = false;
  if (body.starts_with("urn:uuid:")) {
    body.remove_prefix(9);
    offset = 9;
    needs_groups = true;
  } else if (body.starts_with('{') && body.ends_with('}') && body.size() >= 2) {
    body = body.substr(1, body.size() - 2);
    offset = 1;
    needs_groups = true;
  }
  for (std::size_t i = 0; i < body.size(); ++i)
    if (!is_hex(body[i]) && body[i] != '-')
      return std::unexpected(fmt::format("invalid character: expected [0-9a-fA-F-], found `{}` at {}", body[i],
                                         offset + i + 1));

  std::string digits;
  if (body.find('-') == std::string_view::npos) {
    if (needs_groups || body.size() != 32)
      return std::unexpected(fmt::format("invalid length: expected 32 or 36 characters, found {}", text.size()));
    digits = body;
  } else {
    constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
    std::size_t group = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
      if (i < body.size() && body[i] != '-') continue;
      if (group >= kGroups.size())
        return std::unexpected("invalid group count: expected 5, found more");
      if (i - start != kGroups[group])
        return std::unexpected(fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                           kGroups[group], i - start));
      digits.append(body.substr(start, i - start));
      ++group;
      start = i + 1;
    }
    if (group != kGroups.size())
      return std::unexpected(fmt::format("invalid group count: expected 5, found {}", group));
  }
  auto uuid = utils::Uuid::parse(digits);
  if (!uuid) return std::unexpected("invalid UUID");
  return *uuid;
}

}  // namespace zq::task_tool_server::mcp

namespace zq::utils::json {

using task_tool_server::mcp::ToolUuid;

void Codec<ToolUuid>::write(Writer& w, const ToolUuid& v) { w.string(v.value.to_string()); }

ToolUuid Codec<ToolUuid>::read(const Node& n, ReadContext& ctx) {
  if (n.kind != Node::Kind::string) ctx.invalid_type(n, "a formatted UUID string");
  auto uuid = task_tool_server::mcp::parse_tool_uuid(n.string);
  if (!uuid) ctx.fail("UUID parsing failed: " + uuid.error());
  return ToolUuid{*uuid};
}

}  // namespace zq::utils::json
