// The repositories a full-scan start or freshness check names: a project's
// registered repositories by display name, or the one directory given, which
// when it exists must lie inside a registered repository or workspace
// directory. Shared by the scan and building-block routes.
#pragma once

#include "server/app_state.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zq::server::routes::memory {

// 400 "invalid project_id: …", "project has no repositories" or "either
// project_id or workspace_dir is required"; 500 with the database error's
// text when the repositories cannot be read.
boost::asio::awaitable<std::expected<std::vector<std::string>, http::Response>> resolve_scan_repos(
    const AppState& state, std::optional<std::string> project_id, std::optional<std::string> workspace_dir);

}  // namespace zq::server::routes::memory
