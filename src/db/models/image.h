// Images: stored image files, one row per distinct content (table `images`),
// their many-to-many links to tasks (table `task_images`) and the queries over
// both. `Image` has no JSON form; routes build their own reply from it. Plain
// values; the queries hold no state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct CreateImage {
  std::string file_path;  // relative to the image directory
  std::string original_name;
  std::optional<std::string> mime_type;
  std::int64_t size_bytes = 0;
  std::string hash;  // hex SHA-256 of the content
};

struct Image {
  utils::Uuid id;
  std::string file_path;
  std::string original_name;
  std::optional<std::string> mime_type;
  std::int64_t size_bytes = 0;  // a NULL column reads as 0
  std::string hash;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // Inserts the image. When another writer stored the same content first (the
  // hash is unique), gives back that row instead.
  static std::expected<Image, DbError> create(Executor ex, const CreateImage& data, const utils::Uuid& id);
  static std::expected<std::optional<Image>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<std::optional<Image>, DbError> find_by_hash(Executor ex, const std::string& hash);
  static std::expected<std::optional<Image>, DbError> find_by_file_path(Executor ex, const std::string& file_path);
  // In the order they were attached.
  static std::expected<std::vector<Image>, DbError> find_by_task_id(Executor ex, const utils::Uuid& task_id);
  // Images no task links.
  static std::expected<std::vector<Image>, DbError> find_orphaned_images(Executor ex);
  // Its links go with it.
  static std::expected<void, DbError> delete_(Executor ex, const utils::Uuid& id);
  // Links each image in list order, skipping pairs already linked; the first
  // failure ends the run and the links made before it stay.
  static std::expected<void, DbError> associate_with_task(Executor ex, const utils::Uuid& task_id,
                                                          const std::vector<utils::Uuid>& image_ids);
  static std::expected<bool, DbError> is_associated_with_task(Executor ex, const utils::Uuid& task_id,
                                                              const utils::Uuid& image_id);
  static std::expected<void, DbError> delete_task_associations(Executor ex, const utils::Uuid& task_id);
};
BOOST_DESCRIBE_STRUCT(Image, (),
                      (id, file_path, original_name, mime_type, size_bytes, hash, created_at, updated_at))

}  // namespace zq::db::models
