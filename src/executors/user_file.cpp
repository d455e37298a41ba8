/*
 * Saves a user's file in an order that loses nothing: read the old content, keep a copy if the
 * caller's check refuses it, and only then replace it. An error at one step returns before the
 * next, so the file is not replaced.
 */
#include "executors/user_file.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"

namespace zq::executors {

namespace fs = std::filesystem;

std::expected<void, std::string> save_user_file(const fs::path& path, std::string_view text,
                                                const std::function<bool(std::string_view)>& readable) {
  auto old = utils::read_file(path);
  // A missing file is the normal first save: there is nothing to keep, and the check is not
  // called.
  if (!old && old.error() != std::errc::no_such_file_or_directory)
    return std::unexpected(
        fmt::format("cannot read {} to keep what it holds: {}", path.string(), old.error().message()));
  if (old && !readable(*old)) {
    auto copy = utils::keep_copy(path, *old);
    if (!copy)
      return std::unexpected(
          fmt::format("cannot keep a copy of {}, which this version cannot read: {}", path.string(), copy.error()));
    spdlog::warn("{} held nothing this version can read; kept it as {} before saving", path.string(),
                 copy->string());
  }
  if (auto written = utils::replace_file(path, text); !written) return std::unexpected(written.error().what());
  return {};
}

}  // namespace zq::executors
