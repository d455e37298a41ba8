// The slash commands a Claude Code workspace offers: the built-in list, the
// names a short probe run of Claude Code reports at its session start, and
// the descriptions of custom commands and skills read from ".claude" command
// files (in the workspace, the home directory and each plugin). The
// discovered list is cached per workspace for five minutes (SlashCommandCache).
// Functions are thread-safe; the file scan blocks and runs on the blocking pool.
#pragma once

#include "executors/agents/claude_code/claude_json.h"
#include "executors/executor_error.h"
#include "executors/slash_command_description.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::executors::agents::claude_code {

// Claude Code's own commands, in the order they are shown.
const std::vector<SlashCommandDescription>& hardcoded_slash_commands();

// How long the probe may take to report its session start (120 s). Tests
// shorten it; any thread may read or set it.
std::chrono::milliseconds slash_command_probe_limit();
void set_slash_command_probe_limit(std::chrono::milliseconds limit);

struct ProbedCommands {
  std::vector<std::string> slash_commands;
  std::vector<ClaudePlugin> plugins;
};

// Reads the probe's standard output (taking `fd` over) until the first
// "system" "init" line and returns its command names and plugins; both empty
// when the output ends without one. Lines that are no stream-JSON record are
// skipped. Fails with the I/O error "Timed out discovering Claude Code slash
// commands" when no such line came within the limit.
boost::asio::awaitable<std::expected<ProbedCommands, ExecutorError>> discover_available_command_and_plugins(
    int fd, std::chrono::milliseconds limit);

using CommandDescriptions = std::map<std::string, std::string>;

// Key to description from every custom-command source, later sources winning:
// the workspace's ".claude", the home directory's, then each plugin's
// directory and its ".claude" (keys "<plugin>:<name>"). Blocks.
CommandDescriptions discover_custom_command_descriptions(const std::filesystem::path& workdir,
                                                         const std::vector<ClaudePlugin>& plugins);

// Adds the descriptions of `base`/commands/*.md (named by file stem) and of
// `base`/skills/*/SKILL.md (named by directory) to `map`; files that cannot
// be read, are not UTF-8 or have no description add nothing. Blocks.
void scan_command_directory(CommandDescriptions& map, const std::filesystem::path& base,
                            const std::optional<std::string>& plugin_name);

// The "description:" line of a front matter between "---" markers at the
// start of the text, trimmed (possibly empty); nothing without one.
std::optional<std::string> parse_description_front_matter(std::string_view text);

}  // namespace zq::executors::agents::claude_code
