// Which paths of a watched tree matter: the directory names always skipped,
// and the ignore matcher built once from the tree's ".gitignore" files and
// the repository's exclude file, every pattern taken relative to the watch
// root. Immutable once built; shared between threads without a lock.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/files/filesystem_watcher/filesystem_watcher_error.h"
#include "services/files/walker/ignore_rules.h"

namespace zq::services::filesystem_watcher {

inline constexpr std::array<std::string_view, 3> ALWAYS_SKIP_DIRS{".git", "node_modules", ".idea"};

// The whole name equals one of ALWAYS_SKIP_DIRS.
bool is_always_skipped_dir(std::string_view name);

// The canonical absolute form, or the path unchanged when it has none (gone).
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

class GitignoreMatcher {
 public:
  GitignoreMatcher(std::filesystem::path root, walker::IgnoreRules rules)
      : root_(std::move(root)), rules_(std::move(rules)) {}

  const std::filesystem::path& root() const { return root_; }
  // `rel` is "/"-separated, relative to the root. The last pattern matching
  // the path decides; when none does, its parents are tried nearest first.
  bool is_ignored(std::string_view rel, bool is_dir) const;

 private:
  std::filesystem::path root_;
  walker::IgnoreRules rules_;
};

// Loads every ".gitignore" below `root` (not inside ignored or always-skipped
// directories) and "<root>/.git/info/exclude" when it exists.
std::expected<GitignoreMatcher, FilesystemWatcherError> build_gitignore_set(const std::filesystem::path& root);

// False for a path inside the tree that lies in an always-skipped directory or
// is ignored; a path that is gone counts as a directory when it has no
// extension. Paths outside `root` are always relevant.
bool should_watch_path(const std::filesystem::path& path, const GitignoreMatcher& matcher,
                       const std::filesystem::path& root);

}  // namespace zq::services::filesystem_watcher
