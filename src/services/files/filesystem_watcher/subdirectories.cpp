/*
 * Reads one directory level with opendir and readdir, then sorts by path, so that callers see the
 * same order on each run.
 */
#include "services/files/filesystem_watcher/subdirectories.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

namespace zq::services::filesystem_watcher {

std::vector<std::pair<std::filesystem::path, std::string>> subdirectories(const std::filesystem::path& dir) {
  std::vector<std::pair<std::filesystem::path, std::string>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some filesystems do not fill in d_type; lstat then decides, and it does not follow links, so
    // a link to a directory stays out.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st{};
      is_dir = ::lstat((dir / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) out.emplace_back(dir / name, std::string(name));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zq::services::filesystem_watcher
