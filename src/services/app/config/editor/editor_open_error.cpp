/*
 * Builds the message texts for editor errors. to_string chooses a sentence by kind and uses just
 * the fields that kind fills in, taking the editor's name from member_name.
 */
#include "services/app/config/editor/editor_open_error.h"

#include <fmt/format.h>

namespace zq::services::config::editor {

// The return after the switch covers a value outside the enumerators, which would otherwise run
// off the end of the function.
std::string_view member_name(EditorType type) {
  switch (type) {
    case EditorType::VS_CODE: return "VsCode";
    case EditorType::VS_CODE_INSIDERS: return "VsCodeInsiders";
    case EditorType::CURSOR: return "Cursor";
    case EditorType::WINDSURF: return "Windsurf";
    case EditorType::INTELLI_J: return "IntelliJ";
    case EditorType::ZED: return "Zed";
    case EditorType::XCODE: return "Xcode";
    case EditorType::GOOGLE_ANTIGRAVITY: return "GoogleAntigravity";
    case EditorType::CUSTOM: return "Custom";
  }
  return "Custom";
}

std::string EditorOpenError::to_string() const {
  switch (kind) {
    // Leaves the editor type out, because executable_not_found stores a fixed VS_CODE there
    // whatever editor was asked for.
    case Kind::ExecutableNotFound: return fmt::format("Editor executable '{}' not found in PATH", executable);
    case Kind::InvalidCommand:
      return fmt::format("Editor command for {} is invalid: {}", member_name(editor_type), details);
    case Kind::LaunchFailed:
      return fmt::format("Failed to launch '{}' for {}: {}", executable, member_name(editor_type), details);
  }
  return details;
}

}  // namespace zq::services::config::editor
