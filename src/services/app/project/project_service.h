// ProjectService: creating a project with its repositories (or, for a
// "general" project, with a working directory), linking and unlinking
// repositories, deleting a project, listing its repositories, and the file
// search across them. Holds no state; all calls but `search_files` block and
// are meant for the blocking pool. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/project.h"
#include "db/models/repo.h"
#include "services/app/repo/repo_service.h"
#include "services/files/file_search/search_records.h"
#include "utils/values/uuid.h"

namespace zq::services::file_search {
class FileSearchCache;
}

namespace zq::services::project {

// The two project types; no other text is stored.
inline constexpr std::string_view kGeneralProject = "general";
inline constexpr std::string_view kCodingProject = "coding";

// The answer to a refused project type.
std::string invalid_project_type_message(std::string_view type);

// Exact and case-sensitive.
inline bool is_known_project_type(std::string_view type) { return type == kGeneralProject || type == kCodingProject; }

// Why `dir` cannot be the default agent working directory of a project of
// `type`, or nothing when it can. A coding project's is joined onto every
// worktree, so it stays relative and never climbs out; a general project's
// is its own folder, an absolute path. Empty means none and always passes.
std::optional<std::string> working_dir_refusal(std::string_view type, std::string_view dir);

class ProjectServiceError {
 public:
  enum class Kind {
    Database,
    Io,
    Project,
    PathNotFound,
    PathNotDirectory,
    NotGitRepository,
    DuplicateGitRepoPath,
    DuplicateRepositoryName,
    RepositoryNotFound,
    GitOperation,
    RemoteClient,
    // A project type other than "coding" or "general"; refused before it is stored.
    InvalidProjectType,
    // An unusable repository path or working directory; the text says why.
    InvalidPath,
  };

  static ProjectServiceError database(db::DbError e) { return {Kind::Database, {}, std::move(e)}; }
  static ProjectServiceError io(std::error_code code) {
    ProjectServiceError e{Kind::Io, {}, {}};
    e.io_ = code;
    return e;
  }
  static ProjectServiceError project(db::models::ProjectError e) {
    ProjectServiceError out{Kind::Project, {}, {}};
    out.project_ = std::move(e);
    return out;
  }
  // The path kinds take the path, GitOperation and RemoteClient their text.
  static ProjectServiceError with_text(Kind kind, std::string text = {}) { return {kind, std::move(text), {}}; }
  // The repository service's path checks keep their kind and path; every
  // kind that has no counterpart here becomes RepositoryNotFound.
  static ProjectServiceError from(repo::RepoError e);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::optional<db::DbError>& db_error() const { return db_; }
  const std::optional<db::models::ProjectError>& project_error() const { return project_; }
  std::error_code io_error() const { return io_; }
  // "Path does not exist: /x", "Duplicate git repository path", …
  std::string to_string() const;

 private:
  ProjectServiceError(Kind kind, std::string text, std::optional<db::DbError> db)
      : kind_(kind), text_(std::move(text)), db_(std::move(db)) {}
  Kind kind_;
  std::string text_;
  std::optional<db::DbError> db_;
  std::optional<db::models::ProjectError> project_;
  std::error_code io_;
};

template <class T>
using ProjectResult = std::expected<T, ProjectServiceError>;

class ProjectService {
 public:
  // Validates every repository before writing anything; linking is not one
  // transaction, so a failure there keeps the project and earlier links.
  ProjectResult<db::models::Project> create_project(db::Executor ex, const repo::RepoService& repos,
                                                    const db::models::CreateProject& payload) const;
  ProjectResult<db::models::Repo> add_repository(db::Executor ex, const repo::RepoService& repos,
                                                 const db::models::Project& project,
                                                 const db::models::CreateProjectRepo& payload) const;
  ProjectResult<void> delete_repository(db::Executor ex, const utils::Uuid& project_id,
                                        const utils::Uuid& repo_id) const;
  // Rows deleted (0 or 1).
  ProjectResult<std::int64_t> delete_project(db::Executor ex, const utils::Uuid& project_id) const;
  // By display name.
  ProjectResult<std::vector<db::models::Repo>> get_repositories(db::Executor ex,
                                                                const utils::Uuid& project_id) const;
  // "~" and "~/rest" only; "~user" stays as it is.
  static std::string expand_tilde(std::string_view path);

  // The best ten hits across `repos`, each path prefixed with the repository's
  // name; a repository whose search fails adds nothing.
  boost::asio::awaitable<std::vector<file_search::SearchResult>> search_files(
      const file_search::FileSearchCache& cache, std::vector<db::models::Repo> repos,
      file_search::SearchQuery query) const;
};

}  // namespace zq::services::project
