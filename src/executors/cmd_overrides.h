// A profile's overrides of an agent's command line: a replacement base
// command, extra parameters and extra environment variables. A plain value;
// its keys are flattened into every agent configuration's JSON, each written
// only when set.
#pragma once

#include <boost/describe.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zq::executors {

struct CmdOverrides {
  std::optional<std::string> base_command_override;
  std::optional<std::vector<std::string>> additional_params;
  std::optional<std::map<std::string, std::string>> env;

  static constexpr bool json_skip_absent = true;

  bool operator==(const CmdOverrides&) const = default;
};
BOOST_DESCRIBE_STRUCT(CmdOverrides, (), (base_command_override, additional_params, env))

}  // namespace zq::executors
