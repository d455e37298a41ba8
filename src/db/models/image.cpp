/*
 * Runs the SQL for stored images and their links to tasks on the executor the caller passes in,
 * and hands database errors back as values. Row reads share the two column lists below, so plain
 * and joined queries treat a NULL size alike. An image has to be stored before associate_with_task
 * can link it, because a link must point at an existing image. create falls back on find_by_hash
 * when an insert meets a unique value.
 */
#include "db/models/image.h"

#include "db/query.h"

namespace zq::db::models {

// Rows written before the size was always stored hold NULL there.
#define IMAGE_COLUMNS \
  "id, file_path, original_name, mime_type, COALESCE(size_bytes, 0), hash, created_at, updated_at"
// The same columns with the i prefix, for joins: task_images has its own id and created_at, so
// bare names would be ambiguous. Both lists follow the field order described for Image; change
// them together.
#define IMAGE_COLUMNS_OF_I \
  "i.id, i.file_path, i.original_name, i.mime_type, COALESCE(i.size_bytes, 0), i.hash, i.created_at, i.updated_at"

std::expected<Image, DbError> Image::create(Executor ex, const CreateImage& data, const utils::Uuid& id) {
  auto created = fetch_one<Image>(ex,
                                  "INSERT INTO images (id, file_path, original_name, mime_type, size_bytes, hash)"
                                  " VALUES (?, ?, ?, ?, ?, ?) RETURNING " IMAGE_COLUMNS,
                                  id, data.file_path, data.original_name, data.mime_type, data.size_bytes, data.hash);
  if (created || !created.error().is_unique_violation()) return created;
  // A concurrent upload of the same content won the insert: share its row.
  auto existing = find_by_hash(ex, data.hash);
  // The lookup can fail or find no row. Either way the caller gets the first unique violation, for
  // example when the clash was on another column and no row has this hash.
  if (existing && *existing) return std::move(**existing);
  return created;
}

std::expected<std::optional<Image>, DbError> Image::find_by_id(Executor ex, const utils::Uuid& id) {
  return fetch_optional<Image>(ex, "SELECT " IMAGE_COLUMNS " FROM images WHERE id = ?", id);
}

std::expected<std::optional<Image>, DbError> Image::find_by_hash(Executor ex, const std::string& hash) {
  return fetch_optional<Image>(ex, "SELECT " IMAGE_COLUMNS " FROM images WHERE hash = ?", hash);
}

std::expected<std::optional<Image>, DbError> Image::find_by_file_path(Executor ex, const std::string& file_path) {
  return fetch_optional<Image>(ex, "SELECT " IMAGE_COLUMNS " FROM images WHERE file_path = ?", file_path);
}

std::expected<std::vector<Image>, DbError> Image::find_by_task_id(Executor ex, const utils::Uuid& task_id) {
  return fetch_all<Image>(ex,
                          "SELECT " IMAGE_COLUMNS_OF_I " FROM images i JOIN task_images ti ON ti.image_id = i.id"
                          " WHERE ti.task_id = ? ORDER BY ti.created_at ASC",
                          task_id);
}

// The LEFT JOIN keeps an image without links as one row whose ti columns are NULL. Linked images
// are filtered out, so no image comes back twice.
std::expected<std::vector<Image>, DbError> Image::find_orphaned_images(Executor ex) {
  return fetch_all<Image>(ex,
                          "SELECT " IMAGE_COLUMNS_OF_I " FROM images i LEFT JOIN task_images ti ON ti.image_id = i.id"
                          " WHERE ti.task_id IS NULL");
}

// Names only images; the schema removes the matching task_images rows.
std::expected<void, DbError> Image::delete_(Executor ex, const utils::Uuid& id) {
  return execute_void(ex, "DELETE FROM images WHERE id = ?", id);
}

std::expected<void, DbError> Image::associate_with_task(Executor ex, const utils::Uuid& task_id,
                                                        const std::vector<utils::Uuid>& image_ids) {
  for (const auto& image_id : image_ids) {
    // Numbered parameters let three bound values fill five places. The ids c, a, c leave two rows,
    // since the second c finds its pair present.
    auto linked = execute_void(ex,
                               "INSERT INTO task_images (id, task_id, image_id) SELECT ?1, ?2, ?3"
                               " WHERE NOT EXISTS (SELECT 1 FROM task_images WHERE task_id = ?2 AND image_id = ?3)",
                               utils::Uuid::new_v4(), task_id, image_id);
    if (!linked) return linked;
  }
  return {};
}

std::expected<bool, DbError> Image::is_associated_with_task(Executor ex, const utils::Uuid& task_id,
                                                            const utils::Uuid& image_id) {
  return fetch_one<bool>(ex, "SELECT EXISTS (SELECT 1 FROM task_images WHERE task_id = ? AND image_id = ?)", task_id,
                         image_id);
}

std::expected<void, DbError> Image::delete_task_associations(Executor ex, const utils::Uuid& task_id) {
  return execute_void(ex, "DELETE FROM task_images WHERE task_id = ?", task_id);
}

}  // namespace zq::db::models
