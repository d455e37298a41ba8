// The Cursor agent's configuration of one profile variant (the
// "CURSOR_AGENT" payload of a CodingAgent). JSON: "append_prompt" always,
// "sdd", "force" and "model" only when set, then the command overrides;
// errors name "struct CursorAgent". No approval handle. A plain value;
// thread-safe to read.
#pragma once

#include "executors/append_prompt.h"
#include "executors/availability.h"
#include "executors/cmd_overrides.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::cursor_agent {

struct CursorAgent {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<bool> force;  // "--force" when true, else "--trust"
  std::optional<std::string> model;
  CmdOverrides cmd;

  static constexpr std::string_view json_struct_name = "CursorAgent";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("force"),
                                                    std::string_view("model")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "mcp.json" in ~/.cursor.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when "cursor-agent" is found (PATH refreshed from
  // the login shells when needed) and the MCP file exists, else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  bool operator==(const CursorAgent&) const = default;
};
BOOST_DESCRIBE_STRUCT(CursorAgent, (), (append_prompt, sdd, force, model, cmd))

}  // namespace zq::executors::agents::cursor_agent
