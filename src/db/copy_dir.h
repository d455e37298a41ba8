// copy_dir_all: recursive directory copy used by the import of data from older
// installations. Stateless; safe to call from any thread.
#pragma once

#include <expected>
#include <filesystem>

namespace zq::db {

// Copies every entry of `from` into `to` (created with missing parents).
// Directories are copied level by level; anything else is copied as a file
// (contents and permissions, replacing a file already there), so a symbolic
// link to a file becomes a regular file and one to a directory fails the copy.
// The first error ends the copy; what was copied so far stays.
std::expected<void, std::filesystem::filesystem_error> copy_dir_all(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to);

}  // namespace zq::db
