// The watcher of a worktree's HEAD: git replaces HEAD by renaming "HEAD.lock"
// over it, which would end a watch on the file itself, so the worktree's own
// git directory and its "logs" directory are watched (not recursively) and
// only events that name HEAD count. Each such batch raises a signal that the
// diff stream's task awaits; several coalesce into one wake-up.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "services/files/filesystem_watcher/platform_watcher.h"
#include "utils/async/ready_signal.h"

namespace zq::services::diff_stream {

struct GitWatcher {
  std::unique_ptr<filesystem_watcher::PlatformWatcher> watcher;  // stops when dropped
  std::shared_ptr<utils::ReadySignal> head_changed;
};

// Nothing when the repository cannot be opened or neither directory can be
// watched. Blocks on the git library and the file system.
std::optional<GitWatcher> setup_git_watcher(
    const std::filesystem::path& worktree,
    const filesystem_watcher::WatcherFactory& factory = filesystem_watcher::new_platform_watcher);

}  // namespace zq::services::diff_stream
