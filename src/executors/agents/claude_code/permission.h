// Claude Code's permission settings as exchanged over its control protocol:
// the permission mode, one change of permission rules (suggested by Claude
// Code, or returned with an "allow" answer) and the answer to a tool-use
// question. Absent optional members are left out when written. Plain values.
#pragma once

#include "utils/json/catch_all_text.h"
#include "utils/json/record.h"
#include "utils/json/value.h"

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq::executors::agents::claude_code {

// Any other text fails to read. Shown as text by the same words.
enum class PermissionMode { default_, acceptEdits, plan, bypassPermissions };
BOOST_DESCRIBE_ENUM(PermissionMode, default_, acceptEdits, plan, bypassPermissions)

// `unknown` takes every other text.
enum class PermissionUpdateType { setMode, addRules, removeRules, clearRules, unknown };
BOOST_DESCRIBE_ENUM(PermissionUpdateType, setMode, addRules, removeRules, clearRules, unknown)

enum class PermissionUpdateDestination { session, userSettings, projectSettings, localSettings, unknown };
BOOST_DESCRIBE_ENUM(PermissionUpdateDestination, session, userSettings, projectSettings, localSettings, unknown)

}  // namespace zq::executors::agents::claude_code

template <>
struct zq::utils::json::TextCodec<zq::executors::agents::claude_code::PermissionUpdateType>
    : zq::utils::json::CatchAllText<zq::executors::agents::claude_code::PermissionUpdateType> {};
template <>
struct zq::utils::json::TextCodec<zq::executors::agents::claude_code::PermissionUpdateDestination>
    : zq::utils::json::CatchAllText<
          zq::executors::agents::claude_code::PermissionUpdateDestination> {};

namespace zq::executors::agents::claude_code {

// Also read from a two-element array [toolName, ruleContent].
struct PermissionRuleValue {
  std::string toolName;
  std::optional<std::string> ruleContent;

  static constexpr bool json_skip_absent = true;
  static constexpr bool json_reads_array = true;
  bool operator==(const PermissionRuleValue&) const = default;
};
BOOST_DESCRIBE_STRUCT(PermissionRuleValue, (), (toolName, ruleContent))

// Also read from a six-element array of the members in order.
struct PermissionUpdate {
  PermissionUpdateType type_ = PermissionUpdateType::unknown;
  std::optional<PermissionMode> mode;
  std::optional<PermissionUpdateDestination> destination;
  std::optional<std::vector<PermissionRuleValue>> rules;
  std::optional<std::string> behavior;
  std::optional<std::vector<std::string>> directories;

  static constexpr bool json_skip_absent = true;
  static constexpr bool json_reads_array = true;
  bool operator==(const PermissionUpdate&) const = default;
};
BOOST_DESCRIBE_STRUCT(PermissionUpdate, (), (type_, mode, destination, rules, behavior, directories))

namespace permission_result {

struct Allow {
  utils::json::Value updatedInput;  // the tool input Claude Code is to run
  std::optional<std::vector<PermissionUpdate>> updatedPermissions;

  static constexpr bool json_skip_absent = true;
  bool operator==(const Allow&) const = default;
};
BOOST_DESCRIBE_STRUCT(Allow, (), (updatedInput, updatedPermissions))

struct Deny {
  std::string message;  // the reason given to Claude Code
  std::optional<bool> interrupt;

  static constexpr bool json_skip_absent = true;
  bool operator==(const Deny&) const = default;
};
BOOST_DESCRIBE_STRUCT(Deny, (), (message, interrupt))

enum class Behavior { allow, deny };
BOOST_DESCRIBE_ENUM(Behavior, allow, deny)

}  // namespace permission_result

// The answer to a "can_use_tool" request, tagged by "behavior"; only written.
struct PermissionResult : std::variant<permission_result::Allow, permission_result::Deny> {
  using variant::variant;
  using Allow = permission_result::Allow;
  using Deny = permission_result::Deny;
  using json_tag_type = permission_result::Behavior;
  static constexpr std::string_view json_tag_key = "behavior";
};

}  // namespace zq::executors::agents::claude_code
