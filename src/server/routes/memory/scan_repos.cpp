/*
 * Turns a project id or a directory into the list of repository paths to scan, or into a finished
 * error response that the route returns as it is. A project id wins when both are given: it is
 * parsed, and its repositories are read in a blocking job and listed in the query's order.
 * Otherwise the directory is checked against the registered ones and becomes a list of one.
 */
#include "server/routes/memory/scan_repos.h"

#include "db/models/project_repo.h"
#include "server/error/api_error.h"
#include "server/routes/handler.h"
#include "server/routes/registered_dirs.h"
#include "utils/values/uuid.h"

namespace zq::server::routes::memory {

using boost::asio::awaitable;

awaitable<std::expected<std::vector<std::string>, http::Response>> resolve_scan_repos(
    const AppState& state, std::optional<std::string> project_id, std::optional<std::string> workspace_dir) {
  if (project_id) {
    auto uuid = utils::Uuid::parse(*project_id);
    if (!uuid)
      co_return std::unexpected(
          ApiError::bad_request("invalid project_id: `" + *project_id + "` is not a UUID").into_response());
    auto op = blocking([&] { return db::models::ProjectRepo::find_repos_for_project(state.db.pool(), *uuid); });
    auto repos = co_await std::move(op);
    if (!repos) co_return std::unexpected(ApiError::internal(repos.error().message()).into_response());
    // Refused here, so a successful result always holds at least one path.
    if (repos->empty())
      co_return std::unexpected(ApiError::bad_request(std::string("project has no repositories")).into_response());
    std::vector<std::string> paths;
    for (const auto& r : *repos) paths.push_back(r.path);
    co_return paths;
  }
  if (!workspace_dir)
    co_return std::unexpected(
        ApiError::bad_request(std::string("either project_id or workspace_dir is required")).into_response());
  auto checking = refuse_unregistered_dir(state, "workspace_dir", *workspace_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::unexpected(std::move(*refusal));
  co_return std::vector<std::string>{*workspace_dir};
}

}  // namespace zq::server::routes::memory
