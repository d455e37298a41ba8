/*
 * Copies a directory tree by calling itself for subdirectories and passing the first error up
 * unchanged.
 */
#include "db/copy_dir.h"

namespace zq::db {

namespace fs = std::filesystem;

std::expected<void, fs::filesystem_error> copy_dir_all(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return std::unexpected(fs::filesystem_error("cannot create directory", to, ec));
  fs::directory_iterator it(from, ec);
  if (ec) return std::unexpected(fs::filesystem_error("cannot list directory", from, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path source = it->path();
    const fs::path target = to / source.filename();
    // Does not follow links, so a link to a directory goes to copy_file, which refuses it, and a
    // link cycle is never walked.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(fs::filesystem_error("cannot read file type", source, ec));
    if (fs::is_directory(status)) {
      if (auto copied = copy_dir_all(source, target); !copied) return copied;
      continue;
    }
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fs::filesystem_error("cannot copy file", source, target, ec));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only `ec` tells the difference.
  if (ec) return std::unexpected(fs::filesystem_error("cannot list directory", from, ec));
  return {};
}

}  // namespace zq::db
