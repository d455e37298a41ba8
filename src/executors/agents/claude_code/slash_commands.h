// The slash commands a Claude Code workspace offers: those the program
// itself lists, with its descriptions, in its answer to the "initialize"
// request of a short probe run; a description it leaves out is read from the
// ".claude" command files of the workspace and the home directory. The list
// is cached per workspace for five minutes (SlashCommandCache). Functions are
// thread-safe; the file scan blocks and runs on the blocking pool.
#pragma once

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

// How long the probe may take to answer (120 s). Tests shorten it; any
// thread may read or set it.
std::chrono::milliseconds slash_command_probe_limit();
void set_slash_command_probe_limit(std::chrono::milliseconds limit);

// Reads the probe's standard output (taking `fd` over) until the answer to
// the request `request_id` and returns the commands it lists, in its order
// (a description only where it gives a text); none when the output ends
// without an answer. Other lines are read past. Fails with the I/O error
// "Claude Code did not list its commands: <error>" for an error answer and
// "Timed out discovering Claude Code slash commands" after the limit.
boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> read_probe_commands(
    int fd, std::string request_id, std::chrono::milliseconds limit);

using CommandDescriptions = std::map<std::string, std::string>;

// Name to description from the custom-command files, the home directory's
// ".claude" winning over the workspace's. Blocks.
CommandDescriptions discover_custom_command_descriptions(const std::filesystem::path& workdir);

// Adds the descriptions of `base`/commands/*.md (named by file stem) and of
// `base`/skills/*/SKILL.md (named by directory) to `map`; files that cannot
// be read, are not UTF-8 or have no description add nothing. Blocks.
void scan_command_directory(CommandDescriptions& map, const std::filesystem::path& base);

// The "description:" line of a front matter between "---" markers at the
// start of the text, trimmed (possibly empty); nothing without one.
std::optional<std::string> parse_description_front_matter(std::string_view text);

}  // namespace zq::executors::agents::claude_code
