// Where the companion programs live: `task_tool_server` (the task MCP server
// written into agents' configuration) and the skill host's entry script, in an
// application bundle, beside the executable or in the development tree, each
// overridable by an environment variable. Evaluated on every call; thread-safe.
#pragma once

#include <filesystem>
#include <optional>

namespace zq::utils {

// ZQ_MCP_SERVER_BIN when it exists, else Resources/ or the executable's own
// directory, else the development launcher script; nothing when none exists.
std::optional<std::filesystem::path> mcp_server_binary_path();

// ZQ_SKILL_HOST_ENTRY (unchecked), else the installed entry, else the
// development entry; it may not exist.
std::filesystem::path skill_host_entry_path();

// "extensions" beside the entry (beside its src directory for a .ts/.mts entry).
std::filesystem::path skill_host_extensions_dir();

namespace detail {
// The same lookups with the running executable and the utilities' source
// directory given.
std::optional<std::filesystem::path> mcp_server_binary_path(
    const std::optional<std::filesystem::path>& executable, const std::filesystem::path& utils_source_dir);
std::filesystem::path skill_host_entry_path(const std::optional<std::filesystem::path>& executable,
                                            const std::filesystem::path& utils_source_dir);
std::filesystem::path skill_host_extensions_dir(const std::filesystem::path& entry);
}  // namespace detail

}  // namespace zq::utils
