// Project repositories: the links of table `project_repos` between projects and
// repositories, the body that names a repository by path, and the link queries.
// Records are plain values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/repo.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// One repository to link, by path; the display name is used only when the path
// is not registered yet.
struct CreateProjectRepo {
  std::string display_name;
  std::string git_repo_path;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateProjectRepo, (), (display_name, git_repo_path))

class ProjectRepoError {
 public:
  enum class Kind { Database, AlreadyLinked, NotFound };
  static ProjectRepoError database(DbError error) { return ProjectRepoError(Kind::Database, std::move(error)); }
  static ProjectRepoError already_linked() { return ProjectRepoError(Kind::AlreadyLinked, std::nullopt); }
  static ProjectRepoError not_found() { return ProjectRepoError(Kind::NotFound, std::nullopt); }

  Kind kind() const { return kind_; }
  const std::optional<DbError>& db_error() const { return db_; }
  // "A repository with this path already exists in the project", "Repository
  // not found", or the database error's text.
  std::string message() const;

 private:
  ProjectRepoError(Kind kind, std::optional<DbError> db) : kind_(kind), db_(std::move(db)) {}
  Kind kind_;
  std::optional<DbError> db_;
};

struct ProjectRepo {
  utils::Uuid id;
  utils::Uuid project_id;
  utils::Uuid repo_id;

  // In no particular order.
  static std::expected<std::vector<ProjectRepo>, DbError> find_by_repo_id(Executor ex, const utils::Uuid& repo_id);
  // The project's repositories by display name.
  static std::expected<std::vector<Repo>, DbError> find_repos_for_project(Executor ex,
                                                                          const utils::Uuid& project_id);
  static std::expected<std::optional<ProjectRepo>, DbError> find_by_project_and_repo(Executor ex,
                                                                                     const utils::Uuid& project_id,
                                                                                     const utils::Uuid& repo_id);
  // A pair linked already fails with the unique-constraint error.
  static std::expected<ProjectRepo, DbError> create(Executor ex, const utils::Uuid& project_id,
                                                    const utils::Uuid& repo_id);
  // Registers the path if needed and links it; AlreadyLinked when the project
  // has it. The registration stays when a later step fails.
  static std::expected<Repo, ProjectRepoError> link_repo_by_path(Executor ex, const utils::Uuid& project_id,
                                                                 const std::filesystem::path& path,
                                                                 const std::string& display_name);
  // NotFound when the project has no such link.
  static std::expected<void, ProjectRepoError> unlink_repo(Executor ex, const utils::Uuid& project_id,
                                                           const utils::Uuid& repo_id);
};
BOOST_DESCRIBE_STRUCT(ProjectRepo, (), (id, project_id, repo_id))

}  // namespace zq::db::models
