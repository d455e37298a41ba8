/*
 * Stores and removes the links between projects and repositories and reads across them in both
 * directions. Linking by path registers the repository, looks for an existing link and then
 * inserts one, all on the same executor. The plain queries return the database error as it is,
 * while linking and unlinking wrap it, so that a caller can tell a link that exists or is missing
 * from a failed statement.
 */
#include "db/models/project_repo.h"

#include "db/query.h"

namespace zq::db::models {

std::string ProjectRepoError::message() const {
  switch (kind_) {
    case Kind::Database: return db_ ? db_->message() : std::string();
    case Kind::AlreadyLinked: return "A repository with this path already exists in the project";
    case Kind::NotFound: return "Repository not found";
  }
  return {};
}

std::expected<std::vector<ProjectRepo>, DbError> ProjectRepo::find_by_repo_id(Executor ex,
                                                                             const utils::Uuid& repo_id) {
  return fetch_all<ProjectRepo>(ex, "SELECT id, project_id, repo_id FROM project_repos WHERE repo_id = ?", repo_id);
}

std::expected<std::vector<Repo>, DbError> ProjectRepo::find_repos_for_project(Executor ex,
                                                                             const utils::Uuid& project_id) {
  // The subquery only filters, so a repository comes out once. A project without links, or an
  // unknown one, gives an empty list.
  return fetch_all<Repo>(ex,
                         "SELECT " ZQ_REPO_COLUMNS " FROM repos"
                         " WHERE id IN (SELECT repo_id FROM project_repos WHERE project_id = ?)"
                         " ORDER BY display_name ASC",
                         project_id);
}

std::expected<std::optional<ProjectRepo>, DbError> ProjectRepo::find_by_project_and_repo(
    Executor ex, const utils::Uuid& project_id, const utils::Uuid& repo_id) {
  return fetch_optional<ProjectRepo>(
      ex, "SELECT id, project_id, repo_id FROM project_repos WHERE project_id = ? AND repo_id = ?", project_id,
      repo_id);
}

// The link gets a fresh id of its own; whether the pair is new and the project exists is left to
// the table's constraints.
std::expected<ProjectRepo, DbError> ProjectRepo::create(Executor ex, const utils::Uuid& project_id,
                                                        const utils::Uuid& repo_id) {
  return fetch_one<ProjectRepo>(
      ex, "INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?) RETURNING id, project_id, repo_id",
      utils::Uuid::new_v4(), project_id, repo_id);
}

std::expected<Repo, ProjectRepoError> ProjectRepo::link_repo_by_path(Executor ex, const utils::Uuid& project_id,
                                                                     const std::filesystem::path& path,
                                                                     const std::string& display_name) {
  // For a path already registered as "Shared", a display name of "Renamed" changes nothing and the
  // stored repository is used.
  auto repo = Repo::find_or_create(ex, path, display_name);
  if (!repo) return std::unexpected(ProjectRepoError::database(repo.error()));
  // Looking first lets a repeated link come back as AlreadyLinked instead of as a
  // unique-constraint error.
  auto existing = find_by_project_and_repo(ex, project_id, repo->id);
  if (!existing) return std::unexpected(ProjectRepoError::database(existing.error()));
  if (*existing) return std::unexpected(ProjectRepoError::already_linked());
  // An unknown project passes the lookup, having no link, and is refused here by the foreign key
  // as a Database error.
  auto linked = execute(ex, "INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)",
                        utils::Uuid::new_v4(), project_id, repo->id);
  if (!linked) return std::unexpected(ProjectRepoError::database(linked.error()));
  return std::move(*repo);
}

std::expected<void, ProjectRepoError> ProjectRepo::unlink_repo(Executor ex, const utils::Uuid& project_id,
                                                               const utils::Uuid& repo_id) {
  // Only the link row goes; the repository stays registered. A count of 0 means there was no such
  // link, which SQL itself does not treat as an error.
  auto deleted = execute(ex, "DELETE FROM project_repos WHERE project_id = ? AND repo_id = ?", project_id, repo_id);
  if (!deleted) return std::unexpected(ProjectRepoError::database(deleted.error()));
  if (*deleted == 0) return std::unexpected(ProjectRepoError::not_found());
  return {};
}

}  // namespace zq::db::models
