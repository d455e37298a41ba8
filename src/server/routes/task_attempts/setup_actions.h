// The set-up actions of the agent and GitHub CLI set-up routes: Codex's
// login, the Cursor CLI's install and login, the GitHub CLI's install and
// login. Each is a chain of tool-install scripts run in the workspace
// directory itself. Safe from any runtime thread; the lookups may refresh
// PATH from the login shells.
#pragma once

#include "executors/actions/executor_action.h"
#include "executors/agents/codex/config.h"
#include "server/error/api_error.h"
#include "services/app/setup/setup_settings.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string_view>

namespace zq::server::routes::task_attempts {

// The Codex login with the profile's overrides, every word quoted for the
// shell. Invalid overrides are the CommandBuild kind; a command that cannot
// be split or found is the Executor kind.
boost::asio::awaitable<std::expected<executors::ExecutorAction, ApiError>> codex_setup(
    executors::agents::codex::Codex codex);

// Installs the Cursor CLI from `installer` (an https address; anything else
// is refused with SecurityBlocked) unless it is on PATH, then logs in.
std::expected<executors::ExecutorAction, executors::ExecutorError> cursor_setup(std::string_view installer);

// Appends the line putting ~/.local/bin on PATH to the user's .bashrc or
// .zshrc (by the login shell) when the file exists and lacks that exact line;
// replaced atomically, its mode kept. Blocks; the error text is for the log.
std::expected<void, std::string> add_local_bin_to_shell_path();

// Installs the GitHub CLI with Homebrew unless present, then starts its
// browser login; ExecutableNotFound naming "brew" when `find` finds no brew.
boost::asio::awaitable<std::expected<executors::ExecutorAction, executors::ExecutorError>> gh_cli_setup(
    services::setup::ExecutableLookup find);

}  // namespace zq::server::routes::task_attempts
