/*
 * Turns raw inotify records into debounced batches of events. watch() and unwatch() change two
 * tables that have to agree, one from watch descriptor to directory and one from watched root to
 * its descriptors. The thread sleeps in poll, then drains the queue through translate, which also
 * grows and shrinks the tables as directories come and go, and passes the events through the
 * debouncer to the handler. Stopping writes to an eventfd so that the sleeping thread wakes.
 */
#include "services/files/filesystem_watcher/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/files/filesystem_watcher/debouncer.h"
#include "services/files/filesystem_watcher/path_prefix.h"
#include "services/files/filesystem_watcher/subdirectories.h"

namespace zq::services::filesystem_watcher {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kAccessMask = IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE;

std::string os_error_text(int err) {
  // The system's own text for ENOSPC speaks of a full device, which would mislead here.
  if (err == ENOSPC) return "inotify watch limit reached (fs.inotify.max_user_watches)";
  return std::error_code(err, std::system_category()).message();
}

WatchError watch_error(const fs::path& path, int err) { return WatchError{os_error_text(err), {path}}; }

}  // namespace

struct InotifyWatcher::Impl {
  struct Wd {
    fs::path path;
    std::set<fs::path> owners;  // the watched roots this directory belongs to
  };
  struct Root {
    RecursiveMode mode;
    std::set<int> wds;
  };

  WatcherOptions options;
  EventHandler handler;
  int fd = -1;
  int wake = -1;  // eventfd that interrupts the thread's poll on stop
  std::uint32_t mask = 0;

  mutable std::mutex mutex;  // guards wds and roots
  std::unordered_map<int, Wd> wds;
  std::map<fs::path, Root> roots;

  // The thread's own: renames whose second half has not been read yet.
  std::vector<std::pair<std::uint32_t, fs::path>> pending_from;
  std::jthread thread;

  // The stop request wakes the poll through the callback in run. The join has to come before the
  // closes, as the thread still uses both descriptors; closing fd then releases whatever watches
  // are left. The handler must not destroy the watcher, since a thread cannot join itself.
  ~Impl() {
    if (thread.joinable()) {
      thread.request_stop();
      thread.join();
    }
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }

  // ---- watch tables; the mutex is held ----

  std::expected<void, int> add_one(const fs::path& path, const fs::path& root, bool only_dir) {
    // inotify returns the same descriptor for a directory already watched through this fd, so
    // overlapping roots share one entry and adding twice is harmless. The last path given is kept.
    const int wd = ::inotify_add_watch(fd, path.c_str(), mask | (only_dir ? IN_ONLYDIR : 0));
    if (wd < 0) return std::unexpected(errno);
    auto& w = wds[wd];
    w.path = path;
    w.owners.insert(root);
    roots[root].wds.insert(wd);
    return {};
  }

  // Watches every directory below `dir` for `root`; directories that vanish
  // meanwhile are passed over.
  std::expected<void, WatchError> add_below(const fs::path& dir, const fs::path& root) {
    std::vector<fs::path> stack;
    for (auto& [sub, name] : subdirectories(dir)) stack.push_back(std::move(sub));
    while (!stack.empty()) {
      fs::path next = std::move(stack.back());
      stack.pop_back();
      // A refused directory cuts off its whole subtree. The callback runs under the mutex, from
      // watch() or from the thread, so it must not call back into the watcher.
      if (options.descend_into && !options.descend_into(next)) continue;
      if (auto added = add_one(next, root, true); !added) {
        if (added.error() == ENOENT || added.error() == ENOTDIR) continue;
        return std::unexpected(watch_error(next, added.error()));
      }
      // Listed only after `next` has its watch: a child made before the listing is found here, a
      // later one arrives as IN_CREATE, and one seen both ways is added twice without effect.
      for (auto& [sub, name] : subdirectories(next)) stack.push_back(std::move(sub));
    }
    return {};
  }

  void release(int wd, const fs::path& root) {
    auto it = wds.find(wd);
    if (it == wds.end()) return;
    it->second.owners.erase(root);
    // Another root still needs the directory. With owners t and t/sub, releasing t/sub leaves t,
    // and the kernel watch stays.
    if (!it->second.owners.empty()) return;
    ::inotify_rm_watch(fd, wd);  // fails harmlessly when the kernel already dropped it
    wds.erase(it);
  }

  void drop_root(const fs::path& root) {
    auto it = roots.find(root);
    if (it == roots.end()) return;
    for (int wd : it->second.wds) release(wd, root);
    roots.erase(it);
  }

  // The watches `root` holds at or below `dir`.
  void release_below(const fs::path& root, const fs::path& dir) {
    auto& root_wds = roots[root].wds;
    for (auto it = root_wds.begin(); it != root_wds.end();) {
      auto w = wds.find(*it);
      if (w != wds.end() && is_path_prefix(dir, w->second.path)) {
        // Released before the erase, which invalidates the iterator that gives the descriptor.
        release(*it, root);
        it = root_wds.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::vector<fs::path> recursive_owners(const Wd& w) const {
    std::vector<fs::path> out;
    for (const auto& o : w.owners)
      if (auto r = roots.find(o); r != roots.end() && r->second.mode == RecursiveMode::recursive) out.push_back(o);
    return out;
  }

  // A directory appeared inside recursive watches: they take it in.
  void extend(const fs::path& dir, const std::vector<fs::path>& owners) {
    if (options.descend_into && !options.descend_into(dir)) return;
    for (const auto& root : owners) {
      auto added = add_one(dir, root, true);
      std::expected<void, WatchError> below;
      if (added) below = add_below(dir, root);
      // A directory already gone, or replaced by something else, is passed over: `below` then
      // stays a success and nothing is logged.
      if (!added && added.error() != ENOENT && added.error() != ENOTDIR)
        below = std::unexpected(watch_error(dir, added.error()));
      if (!below)
        spdlog::warn("Failed to watch new directory {:?}: {}", below.error().paths.front().string(),
                     below.error().message);
    }
  }

  // ---- the thread ----

  void translate(const inotify_event& ev, Clock::time_point now, std::vector<Event>& out,
                 std::vector<WatchError>& errors) {
    // Checked before the lookup because an overflow record carries the descriptor -1, which is in
    // no table.
    if (ev.mask & IN_Q_OVERFLOW) {
      errors.push_back(WatchError{"inotify event queue overflowed; events were lost"});
      return;
    }
    auto it = wds.find(ev.wd);
    // Records still queued for a watch released since then end here.
    if (it == wds.end()) return;
    if (ev.mask & IN_IGNORED) {  // the kernel dropped the watch (its directory is gone)
      // The root's own entry stays even with no descriptors left, so a later unwatch of a deleted
      // root still succeeds.
      for (const auto& owner : it->second.owners)
        if (auto r = roots.find(owner); r != roots.end()) r->second.wds.erase(ev.wd);
      wds.erase(it);
      return;
    }
    const fs::path dir = it->second.path;
    const fs::path path = ev.len > 0 && ev.name[0] != '\0' ? dir / ev.name : dir;
    const bool is_dir = ev.mask & IN_ISDIR;
    const auto push = [&](EventKind kind, ModifyKind modify, RenameMode rename, std::vector<fs::path> paths) {
      out.push_back(Event{kind, modify, rename, std::move(paths), now});
    };

    if (ev.mask & IN_CREATE) {
      push(EventKind::create, ModifyKind::any, RenameMode::any, {path});
      if (is_dir) extend(path, recursive_owners(it->second));
    }
    if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) push(EventKind::modify, ModifyKind::data, RenameMode::any, {path});
    if (ev.mask & IN_ATTRIB) push(EventKind::modify, ModifyKind::metadata, RenameMode::any, {path});
    if (ev.mask & IN_DELETE) push(EventKind::remove, ModifyKind::any, RenameMode::any, {path});
    if (ev.mask & IN_DELETE_SELF) push(EventKind::remove, ModifyKind::any, RenameMode::any, {dir});
    if (ev.mask & IN_MOVED_FROM) {
      // Held back rather than pushed: the cookie decides whether this becomes one rename with both
      // names or, at the end of drain, a lone first half.
      pending_from.emplace_back(ev.cookie, path);
      // The moved directory's watches would go on reporting under its old name.
      if (is_dir)
        for (const auto& root : recursive_owners(wds.at(ev.wd))) release_below(root, path);
    }
    if (ev.mask & IN_MOVED_TO) {
      // For w/a.txt renamed to w/b.txt, the second half finds the first by its cookie and one
      // event with both paths comes out.
      auto from = std::find_if(pending_from.begin(), pending_from.end(),
                               [&](const auto& p) { return p.first == ev.cookie; });
      if (from != pending_from.end()) {
        push(EventKind::modify, ModifyKind::name, RenameMode::both, {from->second, path});
        pending_from.erase(from);
      } else {
        push(EventKind::modify, ModifyKind::name, RenameMode::to, {path});
      }
      // Watches the moved tree afresh under its new path, any old watches of recursive roots
      // having been released with the first half.
      if (is_dir) extend(path, recursive_owners(wds.at(ev.wd)));
    }
    if (ev.mask & kAccessMask) push(EventKind::access, ModifyKind::any, RenameMode::any, {path});
    if (ev.mask & IN_UNMOUNT) push(EventKind::other, ModifyKind::any, RenameMode::any, {dir});
  }

  // Reads everything the kernel has queued; a rename whose other half is not
  // among it is reported alone.
  void drain(Debouncer& debouncer, std::vector<WatchError>& errors) {
    alignas(inotify_event) char buf[64 * 1024];
    std::vector<Event> events;
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex);
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // The descriptor is non-blocking, so EAGAIN means the queue is empty and ends the loop; an
        // interrupted read is tried again.
        if (n <= 0) {
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno != EAGAIN) errors.push_back(WatchError{os_error_text(errno)});
          break;
        }
        for (ssize_t off = 0; off < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          translate(*ev, now, events, errors);
          // `len` counts the name with its padding: a 16-byte header with len 16 puts the next
          // record 32 bytes on.
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
    }
    for (auto& [cookie, path] : pending_from)
      events.push_back(Event{EventKind::modify, ModifyKind::name, RenameMode::from, {std::move(path)}, now});
    pending_from.clear();
    for (auto& e : events) debouncer.add(std::move(e));
  }

  void run(std::stop_token stop) {
    // The callback runs at once if the stop came first, so the request cannot be missed. The
    // eventfd is never read back: once readable it stays so, and the stop is final.
    std::stop_callback interrupt(stop, [this] {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    });
    Debouncer debouncer(options.debounce);
    // A 50 ms window gives 12 ms. Windows under 4 ms would give 0, and poll would then spin, hence
    // the floor of 1 ms.
    const auto tick = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(1), options.debounce / 4);
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      // With nothing pending there is no due time to watch for, so the thread sleeps until a
      // record or the stop.
      const int ready = ::poll(fds, 2, debouncer.empty() ? -1 : static_cast<int>(tick.count()));
      if (stop.stop_requested()) break;
      std::vector<WatchError> errors;
      if (ready > 0 && (fds[0].revents & POLLIN)) drain(debouncer, errors);
      if (!errors.empty()) handler(EventBatch(std::unexpect, std::move(errors)), stop);
      if (auto due = debouncer.take_due(Clock::now()); !due.empty()) handler(EventBatch(std::move(due)), stop);
    }
  }
};

InotifyWatcher::InotifyWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InotifyWatcher::~InotifyWatcher() = default;

std::expected<std::unique_ptr<InotifyWatcher>, WatchError> InotifyWatcher::create(WatcherOptions options,
                                                                                   EventHandler handler) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // On these early returns ~Impl closes what was opened; -1 marks a descriptor that was not.
  if (impl->fd < 0) return std::unexpected(WatchError{os_error_text(errno)});
  impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->wake < 0) return std::unexpected(WatchError{os_error_text(errno)});
  impl->mask = kChangeMask | IN_DONT_FOLLOW | IN_EXCL_UNLINK | (options.report_access ? kAccessMask : 0);
  impl->options = std::move(options);
  impl->handler = std::move(handler);
  Impl* raw = impl.get();
  // Started last, because the thread uses the fields set above, partly without the lock. The raw
  // pointer stays valid: moving the unique_ptr leaves Impl in place, and ~Impl joins the thread.
  impl->thread = std::jthread([raw](std::stop_token stop) { raw->run(std::move(stop)); });
  return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(std::move(impl)));
}

std::expected<void, WatchError> InotifyWatcher::watch(const fs::path& path, RecursiveMode mode) {
  auto& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  // Watching a path again replaces its earlier watch, so the mode can change.
  impl.drop_root(path);
  impl.roots[path] = Impl::Root{mode, {}};
  // The root may be a file, hence no IN_ONLYDIR. A failure here has added no descriptor, so
  // erasing the entry is enough, while a failure below needs drop_root to release those made so
  // far.
  if (auto added = impl.add_one(path, path, false); !added) {
    impl.roots.erase(path);
    return std::unexpected(watch_error(path, added.error()));
  }
  if (mode == RecursiveMode::recursive)
    if (auto below = impl.add_below(path, path); !below) {
      impl.drop_root(path);
      return below;
    }
  return {};
}

std::expected<void, WatchError> InotifyWatcher::unwatch(const fs::path& path) {
  auto& impl = *impl_;
  std::lock_guard lock(impl.mutex);
  // A path counts if it was given to watch(), not if a recursive watch merely covers it.
  if (!impl.roots.contains(path)) return std::unexpected(WatchError{"Path is not watched", {path}});
  impl.drop_root(path);
  return {};
}

std::size_t InotifyWatcher::os_watch_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->wds.size();
}

std::expected<std::unique_ptr<PlatformWatcher>, WatchError> new_platform_watcher(WatcherOptions options,
                                                                                   EventHandler handler) {
  auto w = InotifyWatcher::create(std::move(options), std::move(handler));
  if (!w) return std::unexpected(std::move(w.error()));
  return std::unique_ptr<PlatformWatcher>(std::move(*w));
}

}  // namespace zq::services::filesystem_watcher
