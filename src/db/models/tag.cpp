/*
 * Runs the tag queries and narrows an already loaded tag list by name. Queries that return tags
 * share one column list, and update reads the stored tag before it writes.
 */
#include "db/models/tag.h"

#include <algorithm>

#include "db/query.h"
#include "db/sql_time.h"
#include "utils/text/text.h"

namespace zq::db::models {

// These follow the field order of Tag; change the two together.
#define TAG_COLUMNS "id, tag_name, content, created_at, updated_at"

std::expected<std::vector<Tag>, DbError> Tag::find_all(Executor ex) {
  return fetch_all<Tag>(ex, "SELECT " TAG_COLUMNS " FROM tags ORDER BY tag_name ASC");
}

std::expected<std::optional<Tag>, DbError> Tag::find_by_id(Executor ex, const utils::Uuid& id) {
  return fetch_optional<Tag>(ex, "SELECT " TAG_COLUMNS " FROM tags WHERE id = ?", id);
}

std::expected<Tag, DbError> Tag::create(Executor ex, const utils::Uuid& id, const CreateTag& data) {
  return fetch_one<Tag>(ex, "INSERT INTO tags (id, tag_name, content) VALUES (?, ?, ?) RETURNING " TAG_COLUMNS, id,
                        data.tag_name, data.content);
}

std::expected<Tag, DbError> Tag::update(Executor ex, const utils::Uuid& id, const UpdateTag& data) {
  // The stored tag fills in what the body leaves out: {"content":"new"} writes the old name back
  // beside the new content.
  auto stored = find_by_id(ex, id);
  if (!stored) return std::unexpected(stored.error());
  // The read succeeded but found nothing, so the missing tag becomes an error here, before any
  // write.
  if (!*stored) return std::unexpected(DbError::row_not_found());
  return fetch_one<Tag>(ex,
                        "UPDATE tags SET tag_name = ?, content = ?, updated_at = " ZQ_SQL_NOW_MS
                        " WHERE id = ? RETURNING " TAG_COLUMNS,
                        data.tag_name.value_or((*stored)->tag_name), data.content.value_or((*stored)->content), id);
}

std::expected<std::int64_t, DbError> Tag::delete_(Executor ex, const utils::Uuid& id) {
  return execute(ex, "DELETE FROM tags WHERE id = ?", id);
}

std::vector<Tag> filter_tags(std::vector<Tag> tags, std::string_view search) {
  if (search.empty()) return tags;
  const std::string needle = utils::ascii_lower(search);
  // Both sides are lower-cased, so "REV" finds "code_review"; erasing in place keeps the order of
  // the rest.
  std::erase_if(tags, [&](const Tag& t) { return utils::ascii_lower(t.tag_name).find(needle) == std::string::npos; });
  return tags;
}

}  // namespace zq::db::models
