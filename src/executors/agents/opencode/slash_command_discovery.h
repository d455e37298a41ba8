// Finding a workspace's OpenCode slash commands: a short-lived private
// server lists them, merged with the built-in ones and cached for five
// minutes per workspace. Runs on the calling task; the server is stopped on
// every path out, a dropped discovery included.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <vector>

#include "executors/agents/opencode/config.h"
#include "executors/executor_error.h"
#include "executors/slash_command_description.h"

namespace zq::executors::agents::opencode {

boost::asio::awaitable<std::expected<std::vector<SlashCommandDescription>, ExecutorError>> discover_slash_commands(
    Opencode config, std::filesystem::path directory);

}  // namespace zq::executors::agents::opencode
