/*
 * Keeps text values addressed by the pair of skill id and key; each method binds its arguments to
 * a statement on the caller's executor and hands a database failure back as a DbError.
 */
#include "db/models/skill_storage.h"

#include "db/query.h"

namespace zq::db::models {

std::expected<std::optional<std::string>, DbError> SkillStorage::get(Executor ex, std::string_view skill_id,
                                                                     std::string_view key) {
  // A missing row gives an empty optional, which is different from a stored empty string.
  return fetch_optional<std::string>(ex, "SELECT value FROM skill_storage WHERE skill_id = ? AND key = ?", skill_id,
                                     key);
}

std::expected<void, DbError> SkillStorage::set(Executor ex, std::string_view skill_id, std::string_view key,
                                               std::string_view value) {
  // The conflict clause relies on (skill_id, key) being unique in the table; a second set of the
  // same pair then replaces the value.
  auto done = execute(ex,
                      "INSERT INTO skill_storage (skill_id, key, value) VALUES (?, ?, ?)"
                      " ON CONFLICT (skill_id, key) DO UPDATE SET value = excluded.value",
                      skill_id, key, value);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<std::int64_t, DbError> SkillStorage::delete_(Executor ex, std::string_view skill_id,
                                                           std::string_view key) {
  return execute(ex, "DELETE FROM skill_storage WHERE skill_id = ? AND key = ?", skill_id, key);
}

std::expected<std::vector<std::string>, DbError> SkillStorage::list_keys(Executor ex, std::string_view skill_id) {
  return fetch_all<std::string>(ex, "SELECT key FROM skill_storage WHERE skill_id = ? ORDER BY key ASC", skill_id);
}

}  // namespace zq::db::models
