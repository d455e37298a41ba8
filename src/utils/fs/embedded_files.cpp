/*
 * Bisects a sorted table with a slash-only copy of the name.
 */
#include "utils/fs/embedded_files.h"

#include <algorithm>
#include <string>

namespace zq::utils {

std::optional<std::span<const std::uint8_t>> find_embedded_file(std::span<const EmbeddedFile> files,
                                                                std::string_view name) {
  std::string key(name);
  std::ranges::replace(key, '\\', '/');
  const auto it = std::ranges::lower_bound(files, std::string_view(key), {}, &EmbeddedFile::name);
  // The bound is only the first name not below the key: "b.txt" lands on "dir/b.txt".
  if (it == files.end() || it->name != key) return std::nullopt;
  return it->bytes;
}

}  // namespace zq::utils
