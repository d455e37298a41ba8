/*
 * Turns the editor settings into an executable with its leading arguments. get_command picks the
 * command text, resolve_command parses it and looks the program up, and macos_app_executable is
 * consulted only when that lookup finds nothing. check_availability runs the same path and keeps
 * only whether it succeeded.
 */
#include "services/app/config/editor/editor_command.h"

#include <boost/describe/enum_from_string.hpp>

#include "utils/process/env.h"

namespace zq::services::config::editor {

namespace fs = std::filesystem;

// Only an absent custom command becomes "code". An empty one is passed on as it is and fails
// later, when build() parses it.
executors::CommandBuilder get_command(const EditorConfig& config) {
  switch (config.editor_type) {
    case EditorType::VS_CODE: return executors::CommandBuilder("code");
    case EditorType::VS_CODE_INSIDERS: return executors::CommandBuilder("code-insiders");
    case EditorType::CURSOR: return executors::CommandBuilder("cursor");
    case EditorType::WINDSURF: return executors::CommandBuilder("windsurf");
    case EditorType::INTELLI_J: return executors::CommandBuilder("idea");
    case EditorType::ZED: return executors::CommandBuilder("zed");
    case EditorType::XCODE: return executors::CommandBuilder("xed");
    case EditorType::GOOGLE_ANTIGRAVITY: return executors::CommandBuilder("antigravity");
    case EditorType::CUSTOM: break;
  }
  return executors::CommandBuilder(config.custom_command.value_or("code"));
}

// The match is against the enumerator names, so "CURSOR" is accepted and "cursor" is not. The type
// is assigned only after a successful match, which keeps the zero value of parsed from leaking
// into the result.
EditorConfig with_override(EditorConfig config, const std::optional<std::string>& type) {
  EditorType parsed{};
  if (type && boost::describe::enum_from_string(type->c_str(), parsed)) config.editor_type = parsed;
  return config;
}

std::optional<fs::path> macos_app_executable(const EditorConfig& config) {
  if (config.editor_type != EditorType::INTELLI_J) return std::nullopt;
  const std::string bundle = "/Applications/IntelliJ IDEA.app/Contents/MacOS/idea";
  // With HOME unset, both candidates are the same path. The error_code overload makes an
  // unreadable or missing path count as not found instead of throwing.
  for (const auto& candidate : {bundle, utils::env::get("HOME").value_or("") + bundle}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::path(candidate);
  }
  return std::nullopt;
}

boost::asio::awaitable<std::expected<executors::ResolvedCommand, EditorOpenError>> resolve_command(
    EditorConfig config) {
  auto parts = get_command(config).build();
  if (!parts) co_return std::unexpected(EditorOpenError::invalid_command(parts.error().to_string(), config.editor_type));
  // Copied out before parts is moved into the lookup, because the not-found error at the end still
  // needs the program word.
  std::string program = parts->program;
  auto lookup = executors::CommandParts::resolve(std::move(*parts));
  auto resolved = co_await std::move(lookup);
  if (resolved) co_return std::move(*resolved);
  // Only a missing program may fall through to the bundle. Other failures are reported as an
  // invalid command.
  if (resolved.error().kind != executors::ExecutorError::Kind::ExecutableNotFound)
    co_return std::unexpected(EditorOpenError::invalid_command(resolved.error().to_string(), config.editor_type));
  // The bundle replaces the whole command, so it starts with no arguments.
  if (auto bundled = macos_app_executable(config)) co_return executors::ResolvedCommand{std::move(*bundled), {}};
  co_return std::unexpected(EditorOpenError::executable_not_found(std::move(program)));
}

boost::asio::awaitable<bool> check_availability(EditorConfig config) {
  auto op = resolve_command(std::move(config));
  auto resolved = co_await std::move(op);
  co_return resolved.has_value();
}

}  // namespace zq::services::config::editor
