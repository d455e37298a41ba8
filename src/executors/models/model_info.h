// One selectable model of one agent, and the "models.json" document of the
// user's models and overrides of built-in ones. Plain values; thread-safe.
#pragma once

#include "records/profile_id.h"
#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zq::executors {

// JSON: all four keys written; "is_default" and "is_builtin" false when missing.
struct ModelInfo {
  std::string model_id;  // handed to the agent; compared byte for byte
  std::string display_name;
  bool is_default = false;
  bool is_builtin = false;  // from the built-in table: never deleted

  static constexpr std::array json_optional_keys{std::string_view("is_default"), std::string_view("is_builtin")};

  bool operator==(const ModelInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModelInfo, (), (model_id, display_name, is_default, is_builtin))

// "models.json": {"models": {AGENT: [ModelInfo, ...]}}.
struct UserModelOverrides {
  std::map<BaseCodingAgent, std::vector<ModelInfo>> models;

  bool operator==(const UserModelOverrides&) const = default;
};
BOOST_DESCRIBE_STRUCT(UserModelOverrides, (), (models))

}  // namespace zq::executors
