/*
 * Gathers the entries of a repository in two passes over the same tree and merges them. The first
 * pass keeps the paths that git does not ignore as a set; the second yields the entries to index,
 * and an entry whose path is missing from that set is marked ignored. Both passes poll the stop
 * token once per entry, so a long build can be abandoned midway.
 */
#include "services/files/file_search/file_index.h"

#include <sys/stat.h>

#include <array>
#include <string_view>
#include <unordered_set>

#include "utils/text/text.h"

namespace zq::services::file_search {

namespace {

bool name_in(const walker::WalkEntry& e, std::initializer_list<std::string_view> names) {
  const std::string name = utils::utf8_lossy(e.name);
  for (auto n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

walker::WalkOptions all_entries_walk() {
  return {.skip_hidden = false,
          .git_ignore = false,
          .max_depth = std::nullopt,
          .filter = [](const walker::WalkEntry& e) {
            return !name_in(e, {".git", "dist", "node_modules", "target", "build"});
          }};
}

walker::WalkOptions tracked_walk() {
  return {.skip_hidden = false,
          .git_ignore = true,
          .max_depth = std::nullopt,
          .filter = [](const walker::WalkEntry& e) { return !name_in(e, {".git"}); }};
}

bool is_regular_file(const walker::WalkEntry& entry) {
  if (entry.kind != walker::EntryKind::symlink) return entry.kind == walker::EntryKind::file;
  // stat() follows the link, so a link to a directory gives false, and so does a link whose target
  // is gone, because stat() then fails.
  struct stat st{};
  return ::stat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<std::vector<IndexedFile>, FileIndexError> build_file_index(const std::filesystem::path& repo,
                                                                         const std::stop_token& stop) {
  const auto stopped = [] { return std::unexpected(FileIndexError{"the build was stopped"}); };
  std::unordered_set<std::string> tracked;
  walker::Walker tracked_walker({repo}, tracked_walk());
  while (auto item = tracked_walker.next()) {
    if (stop.stop_requested()) return stopped();
    // An error here only leaves a path out of the set, while the second walk turns one into a
    // failed build. Depth 0 is the repository folder itself.
    if (*item && (*item)->depth > 0) tracked.insert(std::move((*item)->relative));
  }

  std::vector<IndexedFile> files;
  walker::Walker all({repo}, all_entries_walk());
  while (auto item = all.next()) {
    if (stop.stop_requested()) return stopped();
    if (!*item) return std::unexpected(FileIndexError{item->error().message});
    const walker::WalkEntry& entry = **item;
    if (entry.depth == 0) continue;
    IndexedFile file;
    file.path = utils::utf8_lossy(entry.relative);
    file.path_lower = utils::to_lower_unicode(file.path);
    if (file.path_lower.empty()) continue;
    file.is_file = is_regular_file(entry);
    // Looked up by the raw relative path, as the set was filled; `file.path` may have had invalid
    // bytes replaced and would then miss.
    file.is_ignored = !tracked.contains(entry.relative);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace zq::services::file_search
