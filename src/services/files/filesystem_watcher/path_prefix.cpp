#include "services/files/filesystem_watcher/path_prefix.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

namespace {

// The position in `path` after the components of `prefix`, when it is a prefix.
std::optional<fs::path::const_iterator> after_prefix(const fs::path& prefix, const fs::path& path) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty() && std::next(q) == prefix.end()) break;  // a trailing "/" adds nothing
    if (p == path.end() || *p != *q) return std::nullopt;
  }
  return p;
}

}  // namespace

bool is_path_prefix(const fs::path& prefix, const fs::path& path) { return after_prefix(prefix, path).has_value(); }

std::optional<fs::path> relative_below(const fs::path& path, const fs::path& root) {
  auto rest = after_prefix(root, path);
  if (!rest) return std::nullopt;
  fs::path rel;
  for (auto it = *rest; it != path.end(); ++it)
    if (!it->empty()) rel /= *it;
  return rel;
}

}  // namespace zq::services::filesystem_watcher
