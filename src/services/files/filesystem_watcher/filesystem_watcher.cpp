/*
 * Connects a platform watcher to the caller through two channels. The platform's handler fills the
 * inner one; a detached thread takes each batch, adjusts the watches to it, filters it and passes
 * the rest to the outer one. The matcher and root are shared by the planning, the descent test and
 * the filter, so they agree on what is ignored.
 */
#include "services/files/filesystem_watcher/filesystem_watcher.h"

#include <spdlog/spdlog.h>

#include <thread>
#include <utility>
#include <vector>

#include "services/files/filesystem_watcher/watch_filter.h"
#include "services/files/filesystem_watcher/watch_maintenance.h"
#include "services/files/filesystem_watcher/watch_planner.h"
#include "services/files/filesystem_watcher/watched_dirs.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;

namespace {

struct LockedWatchedDirs {
  std::mutex mutex;
  WatchedDirs dirs;
};

// Owns all it needs, since the thread is detached and outlives the call that starts it. The
// watcher is held weakly because a strong reference would keep alive the very source of its
// batches.
struct WatcherThread {
  fs::path root;
  std::shared_ptr<const GitignoreMatcher> matcher;
  utils::BoundedReceiver<EventBatch> inner;
  utils::BoundedSender<EventBatch> outer;
  std::weak_ptr<LockedWatcher> watcher;
  std::shared_ptr<LockedWatchedDirs> dirs;

  void run() {
    for (;;) {
      auto batch = inner.receive_blocking();
      if (!batch) return;
      std::vector<Event> events;
      {
        // Declared outside the lock scope below, so the mutex is released before this reference,
        // possibly the last, destroys it.
        auto strong = watcher.lock();
        if (!strong || outer.receiver_gone()) return;
        if (!*batch) {
          strong.reset();  // the last reference may go here; nothing is locked
          if (!outer.send_blocking(std::move(*batch))) return;
          continue;
        }
        {
          std::lock_guard watcher_lock(strong->mutex);
          std::lock_guard dirs_lock(dirs->mutex);
          // Maintenance sees the batch before filtering, since an event the caller never gets may
          // still matter to the watches.
          for (const auto& e : **batch) maintain_watches(*strong->watcher, dirs->dirs, e, *matcher, root);
        }
        // Moved out so that the strong reference ends here and a blocked send can't keep the
        // watcher alive.
        events = std::move(**batch);
      }
      std::erase_if(events, [&](const Event& e) {
        if (e.kind == EventKind::access) return true;
        // One ignored path drops the whole event, so a paired rename with an ignored side is not
        // forwarded. An event without paths passes.
        for (const auto& p : e.paths)
          if (!should_watch_path(p, *matcher, root)) return true;
        return false;
      });
      // Batches that filtering emptied are not sent.
      if (!events.empty() && !outer.send_blocking(EventBatch(std::move(events)))) return;
    }
  }
};

}  // namespace

std::expected<AsyncWatcher, FilesystemWatcherError> async_watcher(const fs::path& given_root,
                                                                  const WatcherFactory& factory) {
  const fs::path root = canonicalize_or_keep(given_root);
  auto built = build_gitignore_set(root);
  if (!built) return std::unexpected(std::move(built.error()));
  auto matcher = std::make_shared<const GitignoreMatcher>(std::move(*built));

  auto [inner_tx, inner_rx] = utils::bounded_channel<EventBatch>(kBatchChannelCapacity);
  auto [outer_tx, outer_rx] = utils::bounded_channel<EventBatch>(kBatchChannelCapacity);

  WatcherOptions options;
  options.debounce = kDebounceWindow;
  // Events below these would all be dropped, so recursive watches need not reach them.
  options.descend_into = [matcher, root](const fs::path& dir) {
    return !is_always_skipped_dir(dir.filename().string()) && should_watch_path(dir, *matcher, root);
  };
  auto sender = std::make_shared<utils::BoundedSender<EventBatch>>(std::move(inner_tx));
  auto platform = factory(std::move(options), [sender](EventBatch batch, std::stop_token stop) {
    sender->send_blocking(std::move(batch), std::move(stop));
  });
  // Leaves the sender to the handler, so its lifetime follows the platform watcher's.
  sender.reset();
  if (!platform) return std::unexpected(FilesystemWatcherError{FilesystemWatcherError::Kind::Notify,
                                                               std::move(platform.error().message)});
  auto handle = std::make_shared<LockedWatcher>();
  handle->watcher = std::move(*platform);
  auto dirs = std::make_shared<LockedWatchedDirs>();

  const auto targets = collect_watch_directories(root, *matcher);
  {
    std::lock_guard watcher_lock(handle->mutex);
    std::lock_guard dirs_lock(dirs->mutex);
    for (const auto& t : targets) {
      // A directory that can't be watched is logged and left out of `dirs`; the others are still
      // watched.
      if (auto w = handle->watcher->watch(t.path, t.mode); !w) {
        spdlog::warn("Failed to watch {:?}: {}", t.path.string(), w.error().message);
        continue;
      }
      dirs->dirs.insert(t.path, t.mode == RecursiveMode::non_recursive);
    }
  }

  // Started after the initial watches are recorded; batches arriving earlier wait in the inner
  // channel.
  std::thread([state = WatcherThread{root, matcher, std::move(inner_rx), std::move(outer_tx), handle,
                                     std::move(dirs)}]() mutable { state.run(); })
      .detach();
  return AsyncWatcher{std::move(handle), std::move(outer_rx), root};
}

}  // namespace zq::services::filesystem_watcher
