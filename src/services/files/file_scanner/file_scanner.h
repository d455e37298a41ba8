// discover_files: the source and text files of a directory tree that the
// project memory indexes, found in one gitignore-aware walk that cuts off
// dependency, build and tool directories. Stateless; blocks the calling
// thread for the walk; safe from any thread.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zq::services::file_scanner {

struct ScannedFile {
  std::string rel_path;  // "/"-separated, relative to the scanned root
  std::string abs_path;  // the root joined with rel_path
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;  // 0 when unreadable or before the epoch
};
BOOST_DESCRIBE_STRUCT(ScannedFile, (), (rel_path, abs_path, size, mtime_ms))

struct ScannerError {
  std::string message;  // "workspace directory does not exist: <root>"
};

inline constexpr std::uint64_t kDefaultMaxFileSize = 1048576;

// Files of at least one byte and at most `max_file_size` whose lower-cased
// extension is one of `extensions` (leading dots of each given entry are
// dropped; absent or empty means the built-in list), outside any directory
// named in the built-in excluded names or `extra_excluded`; sorted by rel_path
// in byte order. Fails only when `root` is not a directory.
std::expected<std::vector<ScannedFile>, ScannerError> discover_files(
    const std::filesystem::path& root, std::optional<std::uint64_t> max_file_size = std::nullopt,
    const std::optional<std::vector<std::string>>& extensions = std::nullopt,
    const std::optional<std::vector<std::string>>& extra_excluded = std::nullopt);

}  // namespace zq::services::file_scanner
