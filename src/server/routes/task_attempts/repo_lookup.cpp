/*
 * Holds the lookup and worktree steps that the repository routes run before their git work. The
 * model lookups answer in two layers, an error for a failed query and an empty optional for a
 * missing row; the helpers here fold both into one ApiError, so a handler checks once.
 */
#include "server/routes/task_attempts/repo_lookup.h"

#include "services/attempts/container/container_service.h"

#include <algorithm>

namespace zq::server::routes::task_attempts {

using namespace db::models;

// Finds the link row first and then the repository it points to, so a repository that exists but
// is not linked to this workspace is also not found.
std::expected<std::pair<WorkspaceRepo, Repo>, ApiError> find_workspace_repo(const db::Pool& pool,
                                                                            const utils::Uuid& workspace_id,
                                                                            const utils::Uuid& repo_id) {
  auto row = WorkspaceRepo::find_by_workspace_and_repo_id(pool, workspace_id, repo_id);
  if (!row) return std::unexpected(ApiError(std::move(row.error())));
  if (!*row) return std::unexpected(ApiError(RepoError::not_found()));
  auto repo = find_repo(pool, (*row)->repo_id);
  if (!repo) return std::unexpected(std::move(repo.error()));
  return std::pair{std::move(**row), std::move(*repo)};
}

std::expected<Repo, ApiError> find_repo(const db::Pool& pool, const utils::Uuid& repo_id) {
  auto repo = Repo::find_by_id(pool, repo_id);
  if (!repo) return std::unexpected(ApiError(std::move(repo.error())));
  if (!*repo) return std::unexpected(ApiError(RepoError::not_found()));
  return std::move(**repo);
}

bool has_open_pull_request(const std::vector<Merge>& merges) {
  return std::ranges::any_of(merges, [](const Merge& m) {
    // get_if gives null for a record of another kind, so only pull requests can count; an empty
    // list gives false.
    const auto* pr = std::get_if<PrMerge>(&m.value);
    return pr && pr->pr_info.status == MergeStatus::open;
  });
}

// Takes the workspace and name by value because callers create the awaitable in one statement and
// await it in the next; state is a reference and must outlive both.
boost::asio::awaitable<std::expected<std::filesystem::path, ApiError>> ensure_worktree(const AppState& state,
                                                                                      Workspace workspace,
                                                                                      std::string repo_name) {
  auto ensuring = state.containers->ensure_container_exists(std::move(workspace));
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return std::unexpected(ApiError(std::move(dir.error())));
  co_return std::filesystem::path(*dir) / repo_name;
}

}  // namespace zq::server::routes::task_attempts
