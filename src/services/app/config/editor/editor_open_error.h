// The error of resolving and opening the user's editor, with the texts the
// HTTP layer shows for it. Plain value.
#pragma once

#include <string>
#include <string_view>

#include "services/app/config/editor_config.h"

namespace zq::services::config::editor {

// The type's name in messages: "VsCode", "IntelliJ", "Custom"…
std::string_view member_name(EditorType type);

struct EditorOpenError {
  enum class Kind { ExecutableNotFound, InvalidCommand, LaunchFailed };

  Kind kind = Kind::ExecutableNotFound;
  std::string executable;  // ExecutableNotFound: the program word; LaunchFailed: the resolved path
  std::string details;     // InvalidCommand, LaunchFailed
  EditorType editor_type = EditorType::VS_CODE;

  static EditorOpenError executable_not_found(std::string program) {
    return {Kind::ExecutableNotFound, std::move(program), {}, EditorType::VS_CODE};
  }
  static EditorOpenError invalid_command(std::string details, EditorType type) {
    return {Kind::InvalidCommand, {}, std::move(details), type};
  }
  static EditorOpenError launch_failed(std::string executable, std::string details, EditorType type) {
    return {Kind::LaunchFailed, std::move(executable), std::move(details), type};
  }

  std::string to_string() const;
  bool operator==(const EditorOpenError&) const = default;
};

}  // namespace zq::services::config::editor
