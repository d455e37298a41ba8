/*
 * Opens the worktree's git directories, attaches a debounced watcher to those that hold a HEAD
 * file, and turns matching event batches into a signal. Failures are logged and give no watcher.
 */
#include "services/live/diff_stream/git_watcher.h"

#include <spdlog/spdlog.h>

#include "git/service/git_service.h"

namespace zq::services::diff_stream {

namespace fs = std::filesystem;
using namespace filesystem_watcher;

namespace {

// The last path part must be exactly "HEAD": a batch that names only "HEAD.lock" does not count,
// while the rename onto HEAD does.
bool names_head(const EventBatch& batch) {
  if (!batch) return false;  // watcher errors are ignored
  for (const auto& e : *batch)
    if (e.kind != EventKind::access)
      for (const auto& p : e.paths)
        if (p.filename() == "HEAD") return true;
  return false;
}

}  // namespace

std::optional<GitWatcher> setup_git_watcher(const fs::path& worktree, const WatcherFactory& factory) {
  auto dirs = git::GitService().get_repo_dirs(worktree);
  if (!dirs) {
    spdlog::warn("Failed to open git repo at {:?}, git events will be ignored", worktree.string());
    return std::nullopt;
  }
  // Shared between the callback and the returned GitWatcher, so it lives as long as either needs
  // it.
  auto signal = std::make_shared<utils::ReadySignal>();
  WatcherOptions options;
  options.debounce = std::chrono::milliseconds(200);
  options.report_access = false;  // git reads HEAD all the time, the diff stream's own queries too
  auto watcher = factory(std::move(options), [signal](EventBatch batch, std::stop_token) {
    if (names_head(batch)) signal->raise();
  });
  if (!watcher) {
    spdlog::debug("Failed to watch git path {:?}: {}", (dirs->git_dir / "HEAD").string(), watcher.error().message);
    return std::nullopt;
  }
  bool watching = false;
  for (const fs::path& dir : {dirs->git_dir, dirs->git_dir / "logs"}) {
    std::error_code ec;
    // The "logs" directory has no HEAD file when git keeps no reflog.
    if (!fs::exists(dir / "HEAD", ec)) continue;
    if (auto w = (*watcher)->watch(dir, RecursiveMode::non_recursive); !w)
      spdlog::debug("Failed to watch git path {:?}: {}", (dir / "HEAD").string(), w.error().message);
    else
      watching = true;
  }
  // One watched directory is enough; a failure on the other is only logged.
  if (!watching) return std::nullopt;
  return GitWatcher{std::move(*watcher), std::move(signal)};
}

}  // namespace zq::services::diff_stream
