/*
 * Walks the tree for directories that are neither skipped nor ignored, then goes through them in
 * sorted order and gives each one not already covered a watch. IgnoredBelow decides the mode:
 * recursive when nothing below is skipped or ignored, otherwise non-recursive, and the children
 * are then planned on their own.
 */
#include "services/files/filesystem_watcher/watch_planner.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "services/files/filesystem_watcher/path_prefix.h"
#include "services/files/filesystem_watcher/subdirectories.h"
#include "services/files/walker/walker.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

namespace {

// Whether any directory below a directory, at any depth, is always skipped or
// ignored. `known` holds the directories the planning walk found (neither);
// answers are kept per directory, so each is listed once.
class IgnoredBelow {
 public:
  IgnoredBelow(const std::set<fs::path>& known, const GitignoreMatcher& matcher, const fs::path& root)
      : known_(known), matcher_(matcher), root_(root) {}

  bool contains_ignored_subdirectory(const fs::path& dir) {
    if (auto it = memo_.find(dir); it != memo_.end()) return it->second;
    bool answer = false;
    for (const auto& [child, name] : subdirectories(dir)) {
      // The walk has already cleared the known children, which saves a should_watch_path call for
      // each; the recursion looks deeper only when the child itself passes.
      if (is_always_skipped_dir(name) || (!known_.contains(child) && !should_watch_path(child, matcher_, root_)) ||
          contains_ignored_subdirectory(child)) {
        answer = true;
        break;
      }
    }
    memo_.emplace(dir, answer);
    return answer;
  }

 private:
  const std::set<fs::path>& known_;
  const GitignoreMatcher& matcher_;
  const fs::path& root_;
  std::map<fs::path, bool> memo_;
};

}  // namespace

std::vector<WatchTarget> collect_watch_directories(const fs::path& root, const GitignoreMatcher& matcher) {
  walker::WalkOptions options;
  options.skip_hidden = false;
  options.filter = [](const walker::WalkEntry& e) { return e.is_dir() && !is_always_skipped_dir(e.name); };
  walker::Walker walk({root}, std::move(options));
  std::vector<fs::path> dirs;
  for (;;) {
    auto item = walk.next();
    if (!item) break;
    if (*item && (*item)->is_dir()) dirs.push_back((*item)->path);
  }
  // Paths sort component by component, so a parent comes right before its subtree, which the
  // ancestors stack below relies on.
  std::sort(dirs.begin(), dirs.end());
  const std::set<fs::path> known(dirs.begin(), dirs.end());
  IgnoredBelow ignored_below(known, matcher, root);

  std::vector<WatchTarget> targets;
  std::vector<std::pair<fs::path, bool>> ancestors;  // planned ancestors of the current directory, recursive?
  for (const auto& dir : dirs) {
    while (!ancestors.empty() && !is_path_prefix(ancestors.back().first, dir)) ancestors.pop_back();
    // Looking at the nearest ancestor is enough, as nothing below a recursive one is ever pushed:
    // once src is recursive, src/a and src/a/b both end here.
    if (!ancestors.empty() && ancestors.back().second) continue;  // covered by a recursive watch
    const bool has_ignored = ignored_below.contains_ignored_subdirectory(dir);
    targets.push_back({dir, has_ignored ? RecursiveMode::non_recursive : RecursiveMode::recursive});
    ancestors.emplace_back(dir, !has_ignored);
  }
  return targets;
}

}  // namespace zq::services::filesystem_watcher
