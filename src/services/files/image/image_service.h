// ImageService: the one store of pictures pasted into tasks. Each distinct
// content is kept once (by SHA-256) as a file directly in <cache>/images with
// an `images` row; attempts get copies in `.zelqo-images` of their working
// directory. Every operation blocks (file system and database): call it on
// the blocking pool. Holds no mutable state; shared freely across threads.
#pragma once

#include "db/models/image.h"
#include "db/pool.h"
#include "services/files/image/image_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::image {

inline constexpr std::string_view kTaskImagesDir = ".zelqo-images";
inline constexpr std::uint64_t kMaxImageBytes = 20971520;

class ImageService {
 public:
  // Creates the image directory when missing.
  static std::expected<ImageService, ImageError> create(db::Pool pool, std::filesystem::path image_dir);
  // The directory "images" of the application's cache directory.
  static std::filesystem::path default_image_dir();

  // The row of this content: a new one, or the one stored first.
  std::expected<db::models::Image, ImageError> store_image(std::string_view bytes, std::string_view file_name) const;
  std::expected<std::optional<db::models::Image>, ImageError> get_image(const utils::Uuid& id) const;
  std::filesystem::path get_absolute_path(const db::models::Image& image) const;
  // The stored file of `image` when it is a regular file inside the image
  // directory after resolving links; nothing otherwise.
  std::optional<std::filesystem::path> stored_file(const db::models::Image& image) const;
  // Removes file and row; an unknown id does nothing.
  std::expected<void, ImageError> delete_image(const utils::Uuid& id) const;
  // Deletes every image no task links; single failures are only logged.
  std::expected<void, ImageError> delete_orphaned_images() const;

  // <base>/.zelqo-images, which need not exist yet; refused (LinkedImagesDir)
  // when it is a link or resolves outside the resolved `base`, so that no
  // image is read, written or reported through it.
  static std::expected<std::filesystem::path, ImageError> images_dir_of(const std::filesystem::path& base);
  // Copies into <base>/.zelqo-images what is not there yet; single files
  // that fail are only logged.
  std::expected<void, ImageError> copy_images(const std::filesystem::path& base,
                                              const std::vector<db::models::Image>& images) const;
  std::expected<void, ImageError> copy_task_images_to_worktree(const std::filesystem::path& worktree,
                                                               const utils::Uuid& task_id,
                                                               const std::optional<std::string>& agent_working_dir) const;
  std::expected<void, ImageError> copy_image_ids_to_worktree(const std::filesystem::path& worktree,
                                                             const std::vector<utils::Uuid>& ids,
                                                             const std::optional<std::string>& agent_working_dir) const;

  const db::Pool& pool() const { return pool_; }
  const std::filesystem::path& image_dir() const { return image_dir_; }

 private:
  ImageService(db::Pool pool, std::filesystem::path image_dir) : pool_(std::move(pool)), image_dir_(std::move(image_dir)) {}

  db::Pool pool_;
  std::filesystem::path image_dir_;
};

// The stem of a file name as stored names use it: lower case, white space as
// "_", only letters, digits and "_", at most 50 bytes; "image" when nothing is left.
std::string sanitize_filename(std::string_view file_name);
// The extension stored names and MIME types take: the text after the last dot
// of the last component when it is 1–16 ASCII letters or digits, else "png"
// (nothing else may reach a file name on disk).
std::string stored_extension(std::string_view file_name);
// The registered type of an image extension (any case); nothing when unknown.
std::optional<std::string> image_mime_type(std::string_view extension);

}  // namespace zq::services::image
