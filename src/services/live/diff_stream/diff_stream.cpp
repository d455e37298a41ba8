/*
 * Keeps a consumer's document of one worktree's file diffs current by sending patches through a
 * bounded channel. create spawns a task that owns a DiffStreamManager; it starts the watchers,
 * sends a snapshot and the ready marker, then serves file events, HEAD changes and a periodic look
 * at the target branch. File events give patches for the changed paths, while a new base commit
 * clears the document and sends it anew. Git and database work runs in blocking jobs, which the
 * task awaits one at a time. Destroying the handle cancels the task.
 */
#include "services/live/diff_stream/diff_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "db/models/workspace_repo.h"
#include "executors/logs/patch.h"
#include "git/service/git_service.h"
#include "services/files/filesystem_watcher/filesystem_watcher.h"
#include "services/files/filesystem_watcher/path_prefix.h"
#include "services/live/diff_stream/diff_stream_error.h"
#include "services/live/diff_stream/git_watcher.h"
#include "utils/text/text.h"

namespace zq::services::diff_stream {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using executors::logs::ConversationPatch;
using executors::logs::escape_json_pointer_segment;
using filesystem_watcher::EventBatch;
using utils::awaitable;
using utils::LogMsg;

template <class T>
using StreamResult = std::expected<T, DiffStreamError>;

namespace {

// A set of unprefixed file paths shared between the stream's task and its
// blocking jobs; the lock is held only inside each call.
class PathSet {
 public:
  void insert(const std::string& p) {
    std::unique_lock lock(mutex_);
    paths_.insert(p);
  }
  bool contains(const std::string& p) const {
    std::shared_lock lock(mutex_);
    return paths_.contains(p);
  }
  // Removes the path and every path below it (a directory's files).
  std::vector<std::string> erase_at_or_below(const std::string& p) {
    std::unique_lock lock(mutex_);
    std::vector<std::string> gone;
    if (paths_.erase(p)) gone.push_back(p);
    // The slash keeps "src" from taking "src2/x" along. Sorted order puts all paths with this
    // prefix side by side, so the walk can stop at the first other one. The path itself is erased
    // separately because names such as "src-old" sort between "src" and "src/".
    const std::string dir = p + "/";
    for (auto it = paths_.lower_bound(dir); it != paths_.end() && it->starts_with(dir);) {
      gone.push_back(*it);
      it = paths_.erase(it);
    }
    return gone;
  }
  std::vector<std::string> drain() {
    // One lock covers the copy and the clearing, so no insert can fall between them and be lost.
    std::unique_lock lock(mutex_);
    std::vector<std::string> out(paths_.begin(), paths_.end());
    paths_.clear();
    return out;
  }
  void clear() {
    std::unique_lock lock(mutex_);
    paths_.clear();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::set<std::string> paths_;
};

// What the stream's blocking jobs share with its task.
struct SharedState {
  // Handed to the omit policy together with the content budget for each diff. It is atomic because
  // jobs on other threads use it, and a reset puts it back to zero.
  std::atomic<std::uint64_t> cumulative_bytes{0};
  PathSet known_paths;         // entries the consumer's document holds
  PathSet full_content_paths;  // entries last sent with contents
};

// The path sets hold unprefixed paths; the prefix is added only here and in remove_patch. It goes
// on before the escaping, so that the whole path forms one JSON Pointer segment, in which
// "src/a.rs" reads "src~1a.rs".
LogMsg add_patch(utils::Diff diff, const std::string& path, const DiffStreamArgs& args) {
  if (diff.oldPath) diff.oldPath = prefix_path(*diff.oldPath, args.path_prefix);
  if (diff.newPath) diff.newPath = prefix_path(*diff.newPath, args.path_prefix);
  diff.repoId = args.repo_id;
  return LogMsg{ConversationPatch::add_diff(escape_json_pointer_segment(prefix_path(path, args.path_prefix)),
                                            std::move(diff))};
}

// The key must be built exactly as in add_patch, or the removal would not hit the entry.
LogMsg remove_patch(const std::string& path, const DiffStreamArgs& args) {
  return LogMsg{ConversationPatch::remove_diff(escape_json_pointer_segment(prefix_path(path, args.path_prefix)))};
}

// Paths of a batch relative to the watch root (or the worktree as given),
// "/"-separated; the root itself and paths outside are left out.
std::vector<std::string> extract_changed_paths(const std::vector<filesystem_watcher::Event>& events,
                                               const fs::path& watcher_root, const fs::path& worktree) {
  std::vector<std::string> out;
  for (const auto& e : events)
    for (const auto& p : e.paths) {
      auto rel = filesystem_watcher::relative_below(p, watcher_root);
      // Events may name the directory in either spelling, so the second root is tried when the
      // first does not contain the path.
      if (!rel) rel = filesystem_watcher::relative_below(p, worktree);
      if (!rel) continue;
      std::string text = utils::utf8_lossy(rel->string());
      std::replace(text.begin(), text.end(), '\\', '/');
      if (!text.empty()) out.push_back(std::move(text));
    }
  return out;
}

// The patches for the changed paths: an add for each that has a diff
// against the base, a remove for each entry that no longer has one.
StreamResult<std::vector<LogMsg>> process_file_changes(const DiffStreamArgs& args, const git::Commit& base,
                                                       SharedState& state, std::vector<std::string> changed) {
  {
    // A batch can name the same file several times. The first mention is kept and the order stays,
    // so each path is handled once.
    std::set<std::string> seen;
    std::erase_if(changed, [&](const std::string& p) { return !seen.insert(p).second; });
  }
  auto diffs = git::GitService().get_diffs(git::WorktreeDiffTarget{args.worktree_path, base}, changed);
  if (!diffs) return std::unexpected(DiffStreamError::from_git(std::move(diffs.error())));
  std::vector<LogMsg> out;
  std::set<std::string> with_diff;
  for (auto& diff : *diffs) {
    const std::string path = git::diff_path(diff);
    // Noted before the omit check below, so that an entry whose patch is held back still counts as
    // having a diff and is not removed afterwards.
    with_diff.insert(path);
    state.known_paths.insert(path);
    apply_stream_omit_policy(diff, state.cumulative_bytes, args.stats_only, args.content_budget);
    // The consumer keeps the contents it was sent rather than losing them.
    if (diff.contentOmitted && state.full_content_paths.contains(path)) continue;
    if (!diff.contentOmitted) state.full_content_paths.insert(path);
    out.push_back(add_patch(std::move(diff), path, args));
  }
  for (const auto& p : changed) {
    // What remains has no diff under its own name: a file that is back at its base state or gone,
    // or a directory.
    if (with_diff.contains(p)) continue;
    // With "src" changed, src/a and src/b known and a diff for src/a alone, both are erased here;
    // src/a is put back and src/b gets a remove patch. A path that was never known yields nothing.
    for (const auto& gone : state.known_paths.erase_at_or_below(p)) {
      if (with_diff.contains(gone)) {
        state.known_paths.insert(gone);
        continue;
      }
      out.push_back(remove_patch(gone, args));
    }
  }
  return out;
}

// Runs `work` on the blocking pool; a failure of the job itself is a TaskJoin error.
template <class F>
awaitable<StreamResult<std::invoke_result_t<F>>> blocking_job(F work) {
  // When the work returns an expected itself, the results nest: the outer error means that the job
  // threw, the inner one that the work failed. Callers check them in that order.
  try {
    auto job = utils::run_blocking(std::move(work));
    co_return co_await std::move(job);
  } catch (const std::exception& e) {
    co_return std::unexpected(DiffStreamError::task_join(e.what()));
  }
}

// Stands in for a closed or absent source in the wait of run_stream. The signal is local, so
// nobody can set it, and the wait ends only by cancellation.
awaitable<void> wait_forever() {
  utils::ReadySignal never;
  co_await never.wait();
}

// One stream's state and loop, living in the task's frame. The blocking jobs borrow its members by
// reference; this works because the task waits for each job and changes the members only between
// jobs.
class DiffStreamManager {
 public:
  DiffStreamManager(DiffStreamArgs args, utils::BoundedSender<DiffStreamItem> sender, utils::CancellationToken cancel)
      : args_(std::move(args)),
        current_target_branch_(args_.target_branch),
        current_base_commit_(args_.base_commit),
        sender_(std::move(sender)),
        cancel_(std::move(cancel)) {}

  // An error is sent as the last item, so the consumer can tell a failure from an ordinary end.
  // Cancellation returns success and sends nothing more.
  awaitable<void> run() {
    auto stream = run_stream();
    auto result = co_await std::move(stream);
    if (result) co_return;
    const DiffStreamError& error = result.error();
    if (error.is_repo_not_found()) spdlog::warn("Diff stream ended: repository no longer found");
    else spdlog::error("Diff stream manager failed: {}", error.to_string());
    auto send = sender_.send(std::unexpected(utils::IoError{utils::IoError::Kind::other, error.to_string()}));
    co_await std::move(send);
  }

 private:
  // False means that the consumer is gone; callers then stop sending but do not report an error.
  awaitable<bool> send(LogMsg msg) {
    auto op = sender_.send(DiffStreamItem(std::move(msg)));
    co_return co_await std::move(op);
  }

  awaitable<StreamResult<void>> run_stream() {
    // The watchers start before the snapshot, so that a change made while it
    // is taken is not missed; a watcher that failed ends the stream after
    // the snapshot and the marker all the same.
    auto start_watcher = blocking_job([&] { return filesystem_watcher::async_watcher(args_.worktree_path); });
    auto started = co_await std::move(start_watcher);
    auto start_git_watcher = blocking_job([&] { return setup_git_watcher(args_.worktree_path); });
    auto git_started = co_await std::move(start_git_watcher);

    auto initial = reset_stream();
    if (auto reset = co_await std::move(initial); !reset) co_return reset;
    auto ready = send(LogMsg::ready());
    co_await std::move(ready);  // a consumer already gone is not an error

    if (!started) co_return std::unexpected(started.error());
    if (!*started) co_return std::unexpected(DiffStreamError::io(started->error().to_string()));
    filesystem_watcher::AsyncWatcher& watcher = **started;
    if (!git_started) co_return std::unexpected(git_started.error());
    std::optional<GitWatcher>& git_watcher = *git_started;

    asio::steady_timer timer(co_await asio::this_coro::executor);
    // The first tick is due at once, so a target branch changed since the stream's arguments were
    // made is noticed in the first rounds, not a full period later.
    auto next_tick = std::chrono::steady_clock::now();
    bool fs_open = true;
    for (unsigned turn = 0;; ++turn) {
      // Looked at once per round: a handler already running finishes first, and a cancelled wait
      // below comes back here to end the task.
      if (cancel_.is_cancelled()) co_return StreamResult<void>{};
      // One ready source per round, starting from a different one each time.
      std::optional<StreamResult<void>> served;
      // Round 0 tries files, git, tick; round 1 git, tick, files; round 2 tick, files, git. With a
      // fixed order, a steady flow of file events would keep the other two from being served.
      for (unsigned k = 0; k < 3 && !served; ++k) {
        switch ((turn + k) % 3) {
          case 0:
            if (!fs_open) break;
            if (auto batch = watcher.events.try_receive()) {
              auto handled = handle_fs_events(std::move(*batch), watcher.root);
              served = co_await std::move(handled);
            } else if (watcher.events.finished()) {
              // A finished event channel leaves the wait below, and the stream goes on with the
              // remaining sources.
              fs_open = false;
            }
            break;
          case 1:
            // The watcher is optional; without one, a moved base is not noticed through this case.
            if (git_watcher && git_watcher->head_changed->take()) {
              auto handled = on_git_event();
              served = co_await std::move(handled);
            }
            break;
          default:
            if (std::chrono::steady_clock::now() >= next_tick) {
              // Set from the present time and before the check runs, so ticks missed during a long
              // handler are not made up for.
              next_tick = std::chrono::steady_clock::now() + kTargetBranchCheckPeriod;
              auto checked = check_target_branch();
              served = co_await std::move(checked);
            }
            break;
        }
      }
      if (served) {
        // A handler's error ends the stream. After a success the next round starts without
        // waiting, as another source may be ready already.
        if (!*served) co_return std::move(*served);
        continue;
      }
      using namespace asio::experimental::awaitable_operators;
      timer.expires_at(next_tick);
      auto fs_ready = fs_open ? watcher.events.wait_readable() : wait_forever();
      auto git_ready = git_watcher ? git_watcher->head_changed->wait() : wait_forever();
      // The first to complete cancels the rest. The file wait only reports readiness and the batch
      // is taken by try_receive in the next round, so a cancelled wait loses no events.
      auto any = cancel_.cancelled() || std::move(fs_ready) || std::move(git_ready) ||
                 timer.async_wait(asio::use_awaitable);
      co_await std::move(any);
    }
  }

  // Empties the consumer's document, then sends every diff against the current base. At the start
  // no paths are known, so the first call sends no removals. A consumer that is gone ends it early
  // with success.
  awaitable<StreamResult<void>> reset_stream() {
    for (const auto& p : state_.known_paths.drain()) {
      auto sent = send(remove_patch(p, args_));
      if (!co_await std::move(sent)) co_return StreamResult<void>{};
    }
    // The document is empty now, so the budget starts afresh and no entry counts as sent with
    // contents.
    state_.cumulative_bytes = 0;
    state_.full_content_paths.clear();
    auto fetch = fetch_diffs();
    auto fetched = co_await std::move(fetch);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    for (auto& diff : *fetched) {
      // The path and the omitted flag are read before the diff is moved into its patch.
      const std::string path = git::diff_path(diff);
      state_.known_paths.insert(path);
      if (!diff.contentOmitted) state_.full_content_paths.insert(path);
      auto sent = send(add_patch(std::move(diff), path, args_));
      if (!co_await std::move(sent)) co_return StreamResult<void>{};
    }
    co_return StreamResult<void>{};
  }

  awaitable<StreamResult<std::vector<utils::Diff>>> fetch_diffs() {
    auto fetch = blocking_job([&]() -> StreamResult<std::vector<utils::Diff>> {
      // Passing no path list asks for the diffs of the whole worktree, unlike the limited call in
      // process_file_changes.
      auto diffs = git::GitService().get_diffs(git::WorktreeDiffTarget{args_.worktree_path, current_base_commit_},
                                               std::nullopt);
      if (!diffs) return std::unexpected(DiffStreamError::from_git(std::move(diffs.error())));
      for (auto& d : *diffs) apply_stream_omit_policy(d, state_.cumulative_bytes, args_.stats_only, args_.content_budget);
      return std::move(*diffs);
    });
    auto job = co_await std::move(fetch);
    if (!job) co_return std::unexpected(std::move(job.error()));
    co_return std::move(*job);
  }

  awaitable<StreamResult<void>> handle_fs_events(EventBatch batch, const fs::path& watcher_root) {
    // A batch that carries watcher errors ends the stream, since changes may have gone unreported.
    if (!batch) {
      const std::string errors = filesystem_watcher::errors_text(batch.error());
      spdlog::error("Filesystem watcher error: {}", errors);
      co_return std::unexpected(DiffStreamError::io(errors));
    }
    auto changed = extract_changed_paths(*batch, watcher_root, args_.worktree_path);
    // A batch about nothing but the root or outside paths needs no git work.
    if (changed.empty()) co_return StreamResult<void>{};
    auto process = blocking_job(
        [&] { return process_file_changes(args_, current_base_commit_, state_, std::move(changed)); });
    auto job = co_await std::move(process);
    if (!job) co_return std::unexpected(std::move(job.error()));
    if (!*job) co_return std::unexpected(std::move(job->error()));
    for (auto& patch : **job) {
      auto sent = send(std::move(patch));
      if (!co_await std::move(sent)) break;  // the consumer is gone
    }
    co_return StreamResult<void>{};
  }

  // Any failure gives nullopt, which both callers take as "keep the present base". The target is
  // taken by value, so that the job's reference points into this coroutine's frame.
  awaitable<std::optional<git::Commit>> recompute_base_commit(std::string target) {
    auto compute = blocking_job([&]() -> std::optional<git::Commit> {
      auto base = git::GitService().get_base_commit(args_.repo_path, args_.branch, target);
      if (!base) return std::nullopt;
      return *base;
    });
    auto job = co_await std::move(compute);
    if (!job) co_return std::nullopt;
    co_return *job;
  }

  awaitable<StreamResult<void>> on_git_event() {
    auto recompute = recompute_base_commit(current_target_branch_);
    auto base = co_await std::move(recompute);
    // The diffs compare the worktree with the base, not with HEAD, so a commit that leaves the
    // base where it was needs no reset.
    if (!base || *base == current_base_commit_) co_return StreamResult<void>{};
    // Stored before the reset, because fetch_diffs reads it there.
    current_base_commit_ = *base;
    auto reset = reset_stream();
    co_return co_await std::move(reset);
  }

  awaitable<StreamResult<void>> check_target_branch() {
    auto read = blocking_job([&] {
      return db::models::WorkspaceRepo::find_by_workspace_and_repo_id(args_.db, args_.workspace_id, args_.repo_id);
    });
    auto row = co_await std::move(read);
    // Read from left to right: the job threw, the query failed, there is no row, the branch is
    // unchanged. Each test makes the next dereference valid, and each case leaves the stream as it
    // is.
    if (!row || !*row || !**row || (**row)->target_branch == current_target_branch_) co_return StreamResult<void>{};
    std::string target = (**row)->target_branch;
    auto recompute = recompute_base_commit(target);
    auto base = co_await std::move(recompute);
    if (!base) co_return StreamResult<void>{};  // asked again at the next tick
    // Branch and base change together, and only once the base is known. Storing the branch earlier
    // would make the next tick see no difference and never try again.
    current_target_branch_ = std::move(target);
    current_base_commit_ = *base;
    auto reset = reset_stream();
    co_return co_await std::move(reset);
  }

  DiffStreamArgs args_;
  // Starts as the value in args_ and then follows the database, as the base commit below follows
  // the repository; later code must read these two and not the copies in args_.
  std::string current_target_branch_;
  git::Commit current_base_commit_;
  utils::BoundedSender<DiffStreamItem> sender_;
  SharedState state_;
  utils::CancellationToken cancel_;
};

// Opens the stream's latch as the task's frame goes, after the task's own
// locals: also for a task its group refused, which never ran.
struct DiffStreamDone {
  explicit DiffStreamDone(std::shared_ptr<utils::Latch> l) : latch(std::move(l)) {}
  DiffStreamDone(DiffStreamDone&&) noexcept = default;
  DiffStreamDone& operator=(DiffStreamDone&&) = delete;
  ~DiffStreamDone() {
    // The object is moved on its way into the coroutine, and the emptied ones are destroyed too;
    // without the test they would dereference null.
    if (latch) latch->open();
  }
  std::shared_ptr<utils::Latch> latch;  // null once moved from
};

awaitable<void> run_diff_stream(DiffStreamArgs args, utils::BoundedSender<DiffStreamItem> sender,
                                utils::CancellationToken cancel, [[maybe_unused]] DiffStreamDone done) {
  // A local, while `done` is a parameter: the manager and its watcher-independent state are
  // destroyed before the latch opens.
  DiffStreamManager manager(std::move(args), std::move(sender), std::move(cancel));
  auto run = manager.run();
  co_await std::move(run);
}

}  // namespace

DiffStreamHandle::DiffStreamHandle(utils::BoundedReceiver<DiffStreamItem> stream, utils::CancellationToken cancel,
                                   std::shared_ptr<utils::Latch> task)
    : stream_(std::move(stream)), cancel_(std::move(cancel)), task_(std::move(task)) {}

DiffStreamHandle::DiffStreamHandle(DiffStreamHandle&& o) noexcept
    : stream_(std::exchange(o.stream_, std::nullopt)),
      cancel_(std::exchange(o.cancel_, std::nullopt)),
      task_(std::move(o.task_)) {}

// Only asks the task to stop and does not wait for it; the latch opens when the task is really
// gone.
DiffStreamHandle::~DiffStreamHandle() {
  if (cancel_) cancel_->cancel();
}

// Not to be called on a handle that was moved from, whose stream_ is empty.
awaitable<std::optional<DiffStreamItem>> DiffStreamHandle::next() { return stream_->receive(); }

DiffStreamHandle create(const utils::Executor& ex, DiffStreamArgs args, utils::TaskGroup& tasks) {
  auto [tx, rx] = utils::bounded_channel<DiffStreamItem>(kStreamCapacity);
  // The token and the latch are each shared by the task and the handle: the handle cancels through
  // one, the task reports its end through the other.
  utils::CancellationToken cancel;
  auto finished = std::make_shared<utils::Latch>();
  // On a strand of its own, as the group gives each task: the task races its
  // sources with `||`, whose cancellation of the losers must not run beside
  // their own completions on another thread. A refused task ends the stream
  // (its sender goes with it) and opens the latch.
  tasks.spawn(ex, run_diff_stream(std::move(args), std::move(tx), cancel, DiffStreamDone(finished)), "diff stream");
  return DiffStreamHandle(std::move(rx), std::move(cancel), std::move(finished));
}

}  // namespace zq::services::diff_stream
