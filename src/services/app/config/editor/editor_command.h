// The launch command of the user's editor: the command line of each editor
// type, the per-request override of the type, and its resolution to the
// executable to start (PATH, the login shells' PATH, then an application
// bundle). Resolution may rewrite the process PATH (utils/process/shell.h) and holds
// no lock; callers copy the settings' editor out first.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "executors/command_builder.h"
#include "services/app/config/editor/editor_open_error.h"
#include "services/app/config/editor_config.h"

namespace zq::services::config::editor {

// "code", "cursor", "idea"…; CUSTOM: its custom command as written, "code" when absent.
executors::CommandBuilder get_command(const EditorConfig& config);

// A copy whose type is the one whose JSON name equals `type` exactly; any
// other text, or none, keeps the configured type.
EditorConfig with_override(EditorConfig config, const std::optional<std::string>& type);

// INTELLI_J only: the IDE's executable inside "/Applications", then inside
// $HOME/Applications, when it is a regular file.
std::optional<std::filesystem::path> macos_app_executable(const EditorConfig& config);

// The executable and the arguments before the path to open.
boost::asio::awaitable<std::expected<executors::ResolvedCommand, EditorOpenError>> resolve_command(
    EditorConfig config);

// Whether resolve_command succeeds; nothing is started.
boost::asio::awaitable<bool> check_availability(EditorConfig config);

}  // namespace zq::services::config::editor
