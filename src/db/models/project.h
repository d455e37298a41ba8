// Projects: the record of table `projects`, its request bodies, the file-search
// hit, ProjectError and the project queries. Records are plain values; the
// queries hold no state and run on whatever executor they are given.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/project_repo.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct CreateProject {
  std::string name;
  std::optional<std::string> project_type;  // none: "coding"
  std::vector<CreateProjectRepo> repositories;
  std::optional<std::string> default_agent_working_dir;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(CreateProject, (), (name, project_type, repositories, default_agent_working_dir))

// Every field optional; absent and null both keep the stored value.
struct UpdateProject {
  std::optional<std::string> name;
  std::optional<bool> hidden;
  std::optional<std::string> project_type;
  std::optional<std::string> default_agent_working_dir;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateProject, (), (name, hidden, project_type, default_agent_working_dir))

struct Project {
  utils::Uuid id;
  std::string name;
  std::string project_type;  // "coding" or "general"
  std::optional<std::string> default_agent_working_dir;
  std::optional<utils::Uuid> remote_project_id;
  bool hidden = false;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  static std::expected<std::int64_t, DbError> count(Executor ex);
  // Newest first, hidden projects included.
  static std::expected<std::vector<Project>, DbError> find_all(Executor ex);
  // Newest first, without hidden projects.
  static std::expected<std::vector<Project>, DbError> find_visible(Executor ex);
  static std::expected<std::optional<Project>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<std::optional<Project>, DbError> find_by_rowid(Executor ex, std::int64_t rowid);
  // Inserts the project only; linking `repositories` is the caller's next step.
  static std::expected<Project, DbError> create(Executor ex, const CreateProject& data, const utils::Uuid& id);
  // Merges the body over the stored row; RowNotFound when there is none.
  // `updated_at` is left as it is.
  static std::expected<Project, DbError> update(Executor ex, const utils::Uuid& id, const UpdateProject& data);
  static std::expected<void, DbError> set_remote_project_id(Executor ex, const utils::Uuid& id,
                                                            const std::optional<utils::Uuid>& remote_project_id);
  // Rows deleted (0 or 1); links, tasks and everything under them go by cascade.
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id);
};
BOOST_DESCRIBE_STRUCT(Project, (),
                      (id, name, project_type, default_agent_working_dir, remote_project_id, hidden, created_at,
                       updated_at))

enum class SearchMatchType { FileName, DirectoryName, FullPath };
BOOST_DESCRIBE_ENUM(SearchMatchType, FileName, DirectoryName, FullPath)

// One hit of the file search over a project's repositories.
struct SearchResult {
  std::string path;
  bool is_file = false;
  SearchMatchType match_type = SearchMatchType::FileName;
  std::int64_t score = 0;
};
BOOST_DESCRIBE_STRUCT(SearchResult, (), (path, is_file, match_type, score))

class ProjectError {
 public:
  enum class Kind { Database, NotFound, CreateFailed };

  static ProjectError database(DbError error) { return ProjectError(Kind::Database, std::move(error)); }
  static ProjectError not_found() { return ProjectError(Kind::NotFound, std::nullopt); }
  static ProjectError create_failed(std::string reason) {
    ProjectError e(Kind::CreateFailed, std::nullopt);
    e.reason_ = std::move(reason);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::optional<DbError>& db_error() const { return db_; }
  // "Project not found", "Failed to create project: <reason>", or the database error's text.
  std::string message() const;

 private:
  ProjectError(Kind kind, std::optional<DbError> db) : kind_(kind), db_(std::move(db)) {}
  Kind kind_;
  std::optional<DbError> db_;
  std::string reason_;
};

}  // namespace zq::db::models
