// The user's editor choice (`editor`): which editor opens workspaces and
// files, a custom command line and an optional SSH remote. Plain values;
// thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zq::services::config {

enum class EditorType { VS_CODE, VS_CODE_INSIDERS, CURSOR, WINDSURF, INTELLI_J, ZED, XCODE, GOOGLE_ANTIGRAVITY, CUSTOM };
BOOST_DESCRIBE_ENUM(EditorType, VS_CODE, VS_CODE_INSIDERS, CURSOR, WINDSURF, INTELLI_J, ZED, XCODE, GOOGLE_ANTIGRAVITY,
                    CUSTOM)

// `editor_type` is required. In the array form the first two elements are.
struct EditorConfig {
  EditorType editor_type = EditorType::VS_CODE;
  std::optional<std::string> custom_command;  // the CUSTOM type's command line
  std::optional<std::string> remote_ssh_host;
  std::optional<std::string> remote_ssh_user;

  static constexpr std::string_view json_struct_name = "EditorConfig";
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{std::string_view("remote_ssh_host"),
                                                 std::string_view("remote_ssh_user")};

  bool operator==(const EditorConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(EditorConfig, (), (editor_type, custom_command, remote_ssh_host, remote_ssh_user))

}  // namespace zq::services::config
