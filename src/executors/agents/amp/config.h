// Amp's configuration of one profile variant (the "AMP" payload of a
// CodingAgent). JSON: "append_prompt" always, "sdd" and
// "dangerously_allow_all" only when set, then the command overrides; errors
// name "struct Amp". No approval handle. A plain value; thread-safe to read.
#pragma once

#include "executors/append_prompt.h"
#include "executors/availability.h"
#include "executors/cmd_overrides.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zq::executors::agents::amp {

struct Amp {
  AppendPrompt append_prompt;
  std::optional<bool> sdd;
  std::optional<bool> dangerously_allow_all;
  CmdOverrides cmd;

  static constexpr std::string_view json_struct_name = "Amp";
  static constexpr std::array json_optional_keys{std::string_view("append_prompt")};
  static constexpr std::array json_skip_absent_keys{std::string_view("sdd"), std::string_view("dangerously_allow_all")};
  static constexpr std::array json_flatten{std::string_view("cmd")};

  // "settings.json" in ~/.config/amp.
  std::optional<std::filesystem::path> default_mcp_config_path() const;
  // "INSTALLATION_FOUND" when that file exists, else "NOT_FOUND".
  boost::asio::awaitable<AvailabilityInfo> get_availability_info() const;

  bool operator==(const Amp&) const = default;
};
BOOST_DESCRIBE_STRUCT(Amp, (), (append_prompt, sdd, dangerously_allow_all, cmd))

}  // namespace zq::executors::agents::amp
