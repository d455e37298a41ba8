// Where an attempt's files live for the routes that read or write them: the
// workspace directory, which the container service makes present (worktrees
// re-created when missing), and the base directory below it that the agent
// works in. Stateless; safe from any runtime thread.
#pragma once

#include "db/models/workspace.h"
#include "server/app_state.h"
#include "server/error/api_error.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>

namespace zq::server::routes::task_attempts {

// The workspace directory; a failure is the Container kind.
boost::asio::awaitable<std::expected<std::filesystem::path, ApiError>> ensure_workspace_dir(
    const AppState& state, const db::models::Workspace& workspace);

// `dir` joined with the workspace's `agent_working_dir` when that is set and
// not empty; nothing when that would lead outside `dir`.
std::optional<std::filesystem::path> workspace_base_dir(const std::filesystem::path& dir,
                                                        const db::models::Workspace& workspace);

// `requested` joined onto `root` when, every link resolved, it names an
// existing file or directory at `root` or below it; nothing otherwise.
std::optional<std::filesystem::path> canonical_inside(const std::filesystem::path& root,
                                                      const std::filesystem::path& requested);

// The regular file canonical_inside finds, opened without following a link
// put in its place since, as a body serving it whole; nothing for anything else.
std::optional<http::FileBody> open_file_inside(const std::filesystem::path& root,
                                               const std::filesystem::path& requested);

}  // namespace zq::server::routes::task_attempts
