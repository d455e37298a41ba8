/*
 * Keeps uploaded images as files in one private directory, described by database rows, and copies
 * them into worktrees. store_image checks the size, looks up the SHA-256 to reuse a row, then
 * writes the file and inserts the row. stored_file resolves links and refuses a file that lies
 * outside the directory. The two methods that copy to a worktree settle the base directory, gather
 * the rows and hand both to copy_images.
 */
#include "services/files/image/image_service.h"

#include "utils/text/mime.h"

#include "utils/crypto/sha256.h"
#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

// Has to come before pcre2.h; 8 maps generic names such as pcre2_compile to the library for 8-bit
// units, which takes UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace zq::services::image {

namespace fs = std::filesystem;
using db::models::Image;

namespace {

// Counted in bytes, not characters: at three bytes each, at most 16 characters fit into 50.
constexpr std::size_t kMaxStemBytes = 50;
constexpr std::size_t kMaxExtensionChars = 16;

// The last path component of an uploaded name.
std::string_view last_component(std::string_view name) {
  auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Position of the dot that starts the extension, if the component has one.
std::optional<std::size_t> extension_dot(std::string_view component) {
  if (component == "." || component == "..") return std::nullopt;
  auto dot = component.find_last_of('.');
  // A dot at position 0 starts a hidden name, not an extension: ".png" has none, while "a.tar.gz"
  // splits at its last dot and gives "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

// Letters, digits and "_" survive; everything else (hyphens, dots,
// punctuation, symbols) is dropped. Unicode classes, as names come from
// anywhere.
std::string keep_word_characters(const std::string& text) {
  // Compiled on the first call and then kept; C++ runs this initialiser once even when threads
  // race.
  static const auto code = [] {
    int err = 0;
    PCRE2_SIZE offset = 0;
    auto* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"([^\p{L}\p{N}_])"), PCRE2_ZERO_TERMINATED,
                            PCRE2_UTF | PCRE2_UCP, &err, &offset, nullptr);
    return std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>(c, &pcre2_code_free);
  }();
  std::string out(text.size(), '\0');
  // Dropping characters never lengthens the text, so its size plus one is enough; the extra unit
  // is for the zero PCRE2 writes at the end. On success out_len becomes the length without that
  // zero.
  PCRE2_SIZE out_len = out.size() + 1;
  out.resize(out_len);
  int rc = pcre2_substitute(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                            PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(""), 0,
                            reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
  // A failed substitution gives an empty string, which sanitize_filename turns into "image".
  if (rc < 0) return {};
  out.resize(out_len);
  return out;
}

// Stored images are private like the database; files in a worktree are not.
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kWorktreeFile = 0666;

std::expected<void, std::error_code> write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so bytes are not
  // written through one. The mode counts only when the file is created here.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (auto written = utils::write_all(fd, bytes); !written) {
    ::close(fd);
    return std::unexpected(written.error());
  }
  // Some filesystems report a failed write only at close, so its result decides success too.
  if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

// A stored name is one plain component; anything else in a row is never
// joined onto a directory.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The worktree joined with the agent's working directory, which must stay
// inside it: an absolute path, a ".." or a link leading out would put the
// copies, and the files written with them, anywhere on the disk.
std::expected<fs::path, ImageError> base_directory(const fs::path& worktree,
                                                   const std::optional<std::string>& agent_working_dir) {
  if (!agent_working_dir || agent_working_dir->empty()) return worktree;
  auto inside = utils::join_inside(worktree, *agent_working_dir);
  if (!inside) {
    spdlog::error("Refusing agent working directory outside the worktree: {}", *agent_working_dir);
    return std::unexpected(ImageError(std::make_error_code(std::errc::invalid_argument)));
  }
  return *inside;
}

// Missing parents get the usual mode; the directory itself is private.
std::error_code create_private_dir(const fs::path& dir) {
  // A trailing slash leaves the filename empty, so "x/images/" becomes "x/images". Otherwise
  // create_directories below would make the directory itself, with the usual mode.
  const fs::path leaf = dir.has_filename() ? dir : dir.parent_path();
  std::error_code ec;
  if (leaf.has_parent_path()) fs::create_directories(leaf.parent_path(), ec);
  if (!ec && ::mkdir(leaf.c_str(), 0700) != 0) {
    // Something already there is only good when it is a directory.
    if (errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    else if (!fs::is_directory(leaf, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  }
  return ec;
}

// A store made by an older version, or whose mode the user changed, is
// brought to what a new one gets: the directory 0700, its files 0600. Links
// and other entries are left alone.
void tighten_image_store(const fs::path& dir) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  struct stat st{};
  // 077 covers the group and other bits: 0755 & 077 is 055, so the mode is changed; 0700 & 077 is
  // 0, so it is left.
  if (::fstat(dir_fd, &st) == 0 && (st.st_mode & 077) != 0) {
    if (::fchmod(dir_fd, 0700) == 0) spdlog::info("Made the image directory {} private", dir.string());
    else spdlog::warn("Cannot make the image directory {} private: {}", dir.string(), utils::last_error().message());
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat file{};
    if (::fstatat(dir_fd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
    if ((file.st_mode & 077) != 0 && ::fchmodat(dir_fd, name.c_str(), kPrivateFile, 0) != 0)
      spdlog::warn("Cannot make the image {} private: {}", it->path().string(), utils::last_error().message());
  }
  ::close(dir_fd);
}

}  // namespace

// Builds the readable part of a stored name. "/tmp/My Photo-1.PNG" gives the stem "My Photo-1",
// then "my photo-1", "my_photo-1" and finally "my_photo1", as the hyphen is dropped.
std::string sanitize_filename(std::string_view file_name) {
  auto component = last_component(file_name);
  std::string_view stem = component;
  if (component.empty() || component == "." || component == "..") stem = {};
  else if (auto dot = extension_dot(component)) stem = component.substr(0, *dot);
  // An upload named "dir/" has an empty last component and becomes "file".
  if (stem.empty() || !utils::is_valid_utf8(stem)) stem = "file";

  auto lowered = utils::to_lower_unicode(stem);
  std::string spaced;
  for (std::size_t i = 0; i < lowered.size();) {
    // Has to run before keep_word_characters, which would drop whitespace and join the words.
    // Whitespace of several bytes becomes a single underscore.
    if (auto n = utils::whitespace_length_at(lowered, i)) {
      spaced.push_back('_');
      i += n;
    } else {
      spaced.push_back(lowered[i++]);
    }
  }
  auto kept = keep_word_characters(spaced);
  if (kept.empty()) return "image";
  return std::string(utils::truncate_to_char_boundary(kept, kMaxStemBytes));
}

// Keeps the extension's case and falls back to "png": "a.JPG" gives "JPG", while "photo", "photo."
// and "a.jp-g" give "png".
std::string stored_extension(std::string_view file_name) {
  auto component = last_component(file_name);
  auto dot = extension_dot(component);
  if (!dot) return "png";
  auto ext = component.substr(*dot + 1);
  bool plain = !ext.empty() && ext.size() <= kMaxExtensionChars &&
               std::ranges::all_of(ext, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  return plain ? std::string(ext) : "png";
}

// Gives nothing for an unknown extension or a type outside "image/"; store_image still keeps such
// an upload, with no mime type in its row.
std::optional<std::string> image_mime_type(std::string_view extension) {
  auto type = utils::mime_type_for_extension(extension);
  if (!type || !type->starts_with("image/")) return std::nullopt;
  return std::string(*type);
}

fs::path ImageService::default_image_dir() { return utils::cache_dir() / "images"; }

std::expected<ImageService, ImageError> ImageService::create(db::Pool pool, fs::path image_dir) {
  if (auto ec = create_private_dir(image_dir)) return std::unexpected(ImageError(ec));
  // Failed mode changes are only logged, so the service is created anyway.
  tighten_image_store(image_dir);
  return ImageService(std::move(pool), std::move(image_dir));
}

std::expected<Image, ImageError> ImageService::store_image(std::string_view bytes, std::string_view file_name) const {
  if (bytes.size() > kMaxImageBytes) return std::unexpected(ImageError(ImageError::TooLarge{bytes.size(), kMaxImageBytes}));
  auto hash = utils::sha256_hex(bytes);
  auto extension = stored_extension(file_name);
  auto mime_type = image_mime_type(extension);

  // The same bytes are stored once: a second upload gets the first one's row, with the original
  // name and extension of that one.
  auto existing = Image::find_by_hash(pool_, hash);
  if (!existing) return std::unexpected(ImageError(existing.error()));
  if (*existing) {
    spdlog::debug("Reusing existing image record with hash {}", hash);
    return std::move(**existing);
  }

  // The random id keeps two uploads of the same name apart; write_file truncates an existing file,
  // so a clash would overwrite an image.
  auto stored_name = fmt::format("{}_{}.{}", utils::Uuid::new_v4().to_string(), sanitize_filename(file_name), extension);
  const auto path = image_dir_ / stored_name;
  // The file comes before the row, so a failed write leaves no row naming a file that is not
  // there.
  if (auto written = write_file(path, bytes, kPrivateFile); !written) return std::unexpected(ImageError(written.error()));

  // Chosen here, before the insert, so that a row with another id shows that create returned an
  // earlier one.
  const auto id = utils::Uuid::new_v4();
  auto row = Image::create(pool_,
                           {.file_path = stored_name,
                            .original_name = std::string(file_name),
                            .mime_type = mime_type,
                            .size_bytes = static_cast<std::int64_t>(bytes.size()),
                            .hash = hash},
                           id);
  // A racing upload of the same bytes stored its row first: keep that one
  // and drop the copy written here, so no file is left without a row.
  if (!row || row->id != id) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  if (!row) return std::unexpected(ImageError(row.error()));
  return std::move(*row);
}

// An unknown id is a success holding nothing; an error means the query failed.
std::expected<std::optional<Image>, ImageError> ImageService::get_image(const utils::Uuid& id) const {
  auto row = Image::find_by_id(pool_, id);
  if (!row) return std::unexpected(ImageError(row.error()));
  return std::move(*row);
}

fs::path ImageService::get_absolute_path(const Image& image) const { return image_dir_ / image.file_path; }

std::optional<fs::path> ImageService::stored_file(const Image& image) const {
  if (!is_plain_name(image.file_path)) return std::nullopt;
  std::error_code ec;
  auto dir = fs::canonical(image_dir_, ec);
  if (ec) return std::nullopt;
  // Both sides are canonical before they are compared, as image_dir_ may itself contain links. A
  // link "a.png" to "/other/b.png" resolves to the parent "/other" and is refused; a missing file
  // fails here.
  auto file = fs::canonical(image_dir_ / image.file_path, ec);
  if (ec || file.parent_path() != dir || !fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::expected<void, ImageError> ImageService::delete_image(const utils::Uuid& id) const {
  auto row = get_image(id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  if (is_plain_name((*row)->file_path)) {
    // remove() takes the link itself, never what it points at.
    std::error_code ec;
    // A file already gone is no error, so its row can still be deleted. Any other failure returns
    // before the row goes, which leaves it for a later attempt.
    fs::remove(get_absolute_path(**row), ec);
    if (ec) return std::unexpected(ImageError(ec));
  }
  if (auto deleted = Image::delete_(pool_, id); !deleted) return std::unexpected(ImageError(deleted.error()));
  return {};
}

// One image failing does not stop the rest: it is logged and counted, and the call still succeeds.
// Only a failed query returns an error.
std::expected<void, ImageError> ImageService::delete_orphaned_images() const {
  auto orphans = Image::find_orphaned_images(pool_);
  if (!orphans) return std::unexpected(ImageError(orphans.error()));
  if (orphans->empty()) {
    spdlog::debug("No orphaned images found during cleanup");
    return {};
  }
  spdlog::debug("Found {} orphaned images to clean up", orphans->size());
  std::size_t deleted = 0;
  std::size_t failed = 0;
  for (const auto& image : *orphans) {
    if (auto done = delete_image(image.id); done) {
      ++deleted;
      spdlog::debug("Deleted orphaned image: {}", image.id.to_string());
    } else {
      ++failed;
      spdlog::error("Failed to delete orphaned image {}: {}", image.id.to_string(), done.error().to_string());
    }
  }
  spdlog::info("Image cleanup completed: {} deleted, {} failed", deleted, failed);
  return {};
}

std::expected<fs::path, ImageError> ImageService::images_dir_of(const fs::path& base) {
  const fs::path dir = base / kTaskImagesDir;
  std::error_code ec;
  // is_symlink also refuses a link that stays within the worktree; join_inside covers a link
  // higher up that leads out.
  if (fs::is_symlink(dir, ec) || !utils::join_inside(base, kTaskImagesDir)) {
    spdlog::warn("Refusing the images directory {}: it is a link or lies outside its worktree", dir.string());
    return std::unexpected(ImageError(ImageError::LinkedImagesDir{}));
  }
  return dir;
}

std::expected<void, ImageError> ImageService::copy_images(const fs::path& base, const std::vector<Image>& images) const {
  // Comes first, so that a task without images neither creates the directory nor fails because of
  // it.
  if (images.empty()) return {};
  const auto images_dir = images_dir_of(base);
  if (!images_dir) return std::unexpected(images_dir.error());
  const auto& target = *images_dir;
  std::error_code ec;
  // A name that is not plain makes this false, and the loop below then skips that image.
  bool all_present = std::ranges::all_of(images, [&](const Image& i) {
    std::error_code e;
    return is_plain_name(i.file_path) && fs::exists(target / i.file_path, e);
  });
  if (all_present) return {};

  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ImageError(ec));
  const auto gitignore = target / ".gitignore";
  // The pattern "*" matches everything in the directory, the .gitignore itself included, so git
  // does not list the copies as untracked. An existing file is kept.
  if (!fs::exists(gitignore, ec)) {
    if (auto written = write_file(gitignore, "*\n", kWorktreeFile); !written) return std::unexpected(ImageError(written.error()));
  }

  for (const auto& image : images) {
    if (!is_plain_name(image.file_path)) continue;
    const auto dest = target / image.file_path;
    if (fs::exists(dest, ec)) continue;
    auto source = stored_file(image);
    if (!source) {
      spdlog::warn("Missing cache file: {}", get_absolute_path(image).string());
      continue;
    }
    // A failed copy is logged and the loop goes on, so one bad image does not keep the others from
    // the worktree; the caller still gets success.
    fs::copy_file(*source, dest, ec);
    if (ec) spdlog::error("Failed to copy {}: {}", image.file_path, ec.message());
    else spdlog::debug("Copied {}", image.file_path);
  }
  return {};
}

std::expected<void, ImageError> ImageService::copy_task_images_to_worktree(
    const fs::path& worktree, const utils::Uuid& task_id, const std::optional<std::string>& agent_working_dir) const {
  const auto base = base_directory(worktree, agent_working_dir);
  if (!base) return std::unexpected(base.error());
  auto images = Image::find_by_task_id(pool_, task_id);
  if (!images) return std::unexpected(ImageError(images.error()));
  return copy_images(*base, *images);
}

std::expected<void, ImageError> ImageService::copy_image_ids_to_worktree(
    const fs::path& worktree, const std::vector<utils::Uuid>& ids,
    const std::optional<std::string>& agent_working_dir) const {
  const auto base = base_directory(worktree, agent_working_dir);
  if (!base) return std::unexpected(base.error());
  // Collected before anything is copied, so a database error leaves the worktree untouched. Ids
  // without a row are skipped silently.
  std::vector<Image> images;
  for (const auto& id : ids) {
    auto row = Image::find_by_id(pool_, id);
    if (!row) return std::unexpected(ImageError(row.error()));
    if (*row) images.push_back(std::move(**row));
  }
  return copy_images(*base, images);
}

}  // namespace zq::services::image
