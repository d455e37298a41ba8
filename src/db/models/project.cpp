/*
 * Runs the statements on table `projects` and turns the rows into records, handing failures back
 * as values. The statements that return a project share one column list, so a new field has to be
 * added there as well as to the record. An update first reads the stored row to fill the gaps in
 * the body, then writes the merged values.
 */
#include "db/models/project.h"

#include "db/query.h"

namespace zq::db::models {

// The record's fields, in order.
#define PROJECT_COLUMNS \
  "id, name, project_type, default_agent_working_dir, remote_project_id, hidden, created_at, updated_at"

std::expected<std::int64_t, DbError> Project::count(Executor ex) {
  return fetch_one<std::int64_t>(ex, "SELECT COUNT(*) FROM projects");
}

std::expected<std::vector<Project>, DbError> Project::find_all(Executor ex) {
  return fetch_all<Project>(ex, "SELECT " PROJECT_COLUMNS " FROM projects ORDER BY created_at DESC");
}

std::expected<std::vector<Project>, DbError> Project::find_visible(Executor ex) {
  return fetch_all<Project>(ex, "SELECT " PROJECT_COLUMNS " FROM projects WHERE hidden = 0 ORDER BY created_at DESC");
}

// An unknown id is a success holding none; an error means the query itself failed.
std::expected<std::optional<Project>, DbError> Project::find_by_id(Executor ex, const utils::Uuid& id) {
  return fetch_optional<Project>(ex, "SELECT " PROJECT_COLUMNS " FROM projects WHERE id = ?", id);
}

// `rowid` is SQLite's own integer key of the row, separate from the project's `id`, and is not
// part of the record.
std::expected<std::optional<Project>, DbError> Project::find_by_rowid(Executor ex, std::int64_t rowid) {
  return fetch_optional<Project>(ex, "SELECT " PROJECT_COLUMNS " FROM projects WHERE rowid = ?", rowid);
}

// The columns not named in the insert are left to the table, and RETURNING reads them back in the
// same statement.
std::expected<Project, DbError> Project::create(Executor ex, const CreateProject& data, const utils::Uuid& id) {
  return fetch_one<Project>(ex,
                            "INSERT INTO projects (id, name, project_type, default_agent_working_dir)"
                            " VALUES (?, ?, ?, ?) RETURNING " PROJECT_COLUMNS,
                            id, data.name, data.project_type.value_or("coding"), data.default_agent_working_dir);
}

std::expected<Project, DbError> Project::update(Executor ex, const utils::Uuid& id, const UpdateProject& data) {
  auto stored = find_by_id(ex, id);
  // Two layers are opened in turn: the outer one fails when the query does, the inner one is empty
  // when no row has this id.
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(DbError::row_not_found());
  const Project& old = **stored;
  // A body with only `hidden` set to true writes the old name and type back unchanged. The working
  // directory is chosen between two optionals instead of by `value_or`, so it stays null when
  // neither side has one.
  return fetch_one<Project>(ex,
                            "UPDATE projects SET name = ?, hidden = ?, project_type = ?, default_agent_working_dir = ?"
                            " WHERE id = ? RETURNING " PROJECT_COLUMNS,
                            data.name.value_or(old.name), data.hidden.value_or(old.hidden),
                            data.project_type.value_or(old.project_type),
                            data.default_agent_working_dir ? data.default_agent_working_dir
                                                           : old.default_agent_working_dir,
                            id);
}

// Passing none stores null, which removes the remote link.
std::expected<void, DbError> Project::set_remote_project_id(Executor ex, const utils::Uuid& id,
                                                            const std::optional<utils::Uuid>& remote_project_id) {
  return execute_void(ex, "UPDATE projects SET remote_project_id = ? WHERE id = ?", remote_project_id, id);
}

std::expected<std::int64_t, DbError> Project::delete_(Executor ex, const utils::Uuid& id) {
  return execute(ex, "DELETE FROM projects WHERE id = ?", id);
}

std::string ProjectError::message() const {
  switch (kind_) {
    case Kind::Database: return db_ ? db_->message() : std::string();
    case Kind::NotFound: return "Project not found";
    case Kind::CreateFailed: return "Failed to create project: " + reason_;
  }
  // Reached only for a value outside the enumeration; without a default case, compilers can warn
  // when a new kind is not handled.
  return {};
}

}  // namespace zq::db::models
