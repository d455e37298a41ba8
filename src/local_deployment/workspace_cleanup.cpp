// Removing workspace directories: one on request, and the clean-up loop that
// removes orphans once and expired workspaces every 30 minutes.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "local_deployment/local_container_service.h"
#include "services/attempts/workspace_manager/workspace_manager.h"
#include "utils/fs/path.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;
using db::models::Workspace;
using services::container::ContainerResult;
using services::workspace_manager::WorkspaceManager;

namespace {

// Measured from tick to tick, not from the end of one pass to the start of the next.
constexpr std::chrono::seconds kCleanupPeriod{1800};

// Runs `work` on the blocking pool; a job that cannot be joined gives `failed`.
template <class F, class R = std::invoke_result_t<F>>
awaitable<R> cleanup_job(F work, R failed) {
  auto op = utils::run_blocking(std::move(work));
  try {
    auto result = co_await std::move(op);
    co_return result;
  } catch (const std::exception&) {
    // Each caller picks the fallback that suits its step: the check before a removal, for example,
    // passes a reason to keep the directory.
    co_return failed;
  }
}

// Why the workspace's directory must stay: a worktree with changes nobody
// committed (new files included), or one whose state cannot be read.
// Links stand for source directories and are never looked into.
std::optional<std::string> uncommitted_work(const git::GitService& git, const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;  // nothing readable to lose
  // The loop steps with increment(ec) because the plain ++ of a range-for would throw on a read
  // error. Such an error turns the iterator into the end, so the loop just stops and `ec` has to
  // be looked at afterwards.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    // Just direct subdirectories with a .git entry are asked for their state; loose files and
    // other folders do not hold a removal back.
    if (fs::is_symlink(entry, ec) || !fs::is_directory(entry, ec) || !fs::exists(entry / ".git", ec)) continue;
    auto status = git.get_worktree_status(entry);
    if (!status) return "the state of " + entry.string() + " cannot be read: " + status.error().to_string();
    if (status->uncommitted_tracked + status->untracked > 0)
      return entry.string() + " has uncommitted changes";
  }
  // A listing that broke off may have missed a worktree, so it counts as a reason to keep the
  // directory.
  if (ec) return "the directory cannot be listed: " + ec.message();
  return std::nullopt;
}

// Whether the workspace still qualifies for removal with the same directory.
bool still_expired(const db::Pool& pool, const Workspace& workspace) {
  // Runs the same query as the pass did and looks for the workspace in the fresh list. A query
  // that fails answers "no", which keeps the directory.
  auto expired = Workspace::find_expired_for_cleanup(pool);
  if (!expired) {
    spdlog::warn("Could not recheck workspace {} before cleanup: {}", workspace.id.to_string(),
                 expired.error().message());
    return false;
  }
  // The directory must match as well as the id: a workspace that was given another one since the
  // pass began is not the one that was examined.
  return std::ranges::any_of(*expired, [&](const Workspace& w) {
    return w.id == workspace.id && w.container_ref == workspace.container_ref;
  });
}

// Does the two start-up steps once, in this order, and then makes passes for as long as it is left
// running; it has no exit of its own.
awaitable<void> workspace_cleanup_loop(db::DBService db) {
  // Before the orphan scan, which would take a "-migrating" folder for an orphan.
  auto restoring = WorkspaceManager::restore_interrupted_migrations(db.pool());
  co_await std::move(restoring);
  auto orphans = WorkspaceManager::cleanup_orphan_workspaces(db.pool());
  co_await std::move(orphans);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // The first tick is due at once, so the first pass follows the orphan scan without a wait.
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next_tick);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // If the first pass takes 70 minutes, the ticks at 30 and 60 are already past: two passes run
    // back to back, and the one after them waits for minute 90.
    next_tick += kCleanupPeriod;  // ticks missed during a long pass follow at once
    spdlog::info("Starting periodic workspace cleanup...");
    // A failed pass is logged and the loop goes on to the next tick.
    auto pass = LocalContainerService::cleanup_expired_workspaces(db);
    if (auto done = co_await std::move(pass); !done)
      spdlog::error("Failed to clean up expired workspaces: {}", done.error().to_string());
  }
}

}  // namespace

// The loop belongs to the service's task group, so it is the group that ends it.
void LocalContainerService::spawn_workspace_cleanup(const utils::Executor& executor) {
  tasks().spawn(executor, workspace_cleanup_loop(db()), "workspace cleanup");
}

// Succeeds when clean-up is disabled and when nothing has expired. An error means that the list
// could not be read; trouble with a single workspace is dealt with in cleanup_workspace and does
// not show here.
awaitable<std::expected<void, deployment::DeploymentError>> LocalContainerService::cleanup_expired_workspaces(
    db::DBService db) {
  using Result = std::expected<void, deployment::DeploymentError>;
  if (services::workspace_manager::worktree_cleanup_disabled()) {
    spdlog::info("Expired workspace cleanup is disabled via DISABLE_WORKTREE_CLEANUP environment variable");
    co_return Result{};
  }
  using Expired = std::expected<std::vector<Workspace>, deployment::DeploymentError>;
  auto read = cleanup_job(
      [&]() -> Expired {
        auto rows = Workspace::find_expired_for_cleanup(db.pool());
        if (!rows) return std::unexpected(deployment::DeploymentError(std::move(rows.error())));
        return std::move(*rows);
      },
      Expired(std::unexpected(deployment::DeploymentError::other("background task failed"))));
  auto expired = co_await std::move(read);
  if (!expired) co_return std::unexpected(std::move(expired.error()));
  if (expired->empty()) {
    spdlog::debug("No expired workspaces found");
    co_return Result{};
  }
  spdlog::info("Found {} expired workspaces to clean up", expired->size());
  // One after another: each workspace is finished before the next is begun, so a later one may
  // have waited long since the list was read. That is why cleanup_workspace checks again.
  for (auto& workspace : *expired) {
    auto one = cleanup_workspace(db, std::move(workspace));
    co_await std::move(one);
  }
  co_return Result{};
}

// Checks, removes, then clears the reference, each step awaited before the next. A workspace
// without a directory has nothing to do.
awaitable<void> LocalContainerService::cleanup_workspace(db::DBService db, Workspace workspace) {
  if (!workspace.container_ref) co_return;
  const fs::path dir = *workspace.container_ref;
  const std::string id = workspace.id.to_string();

  // Expiry was judged from the pass's list: work may have started since, and
  // no run ever commits what a failed one left.
  auto check = cleanup_job(
      [&]() -> std::optional<std::string> {
        // The expiry check comes second so that it also covers work begun while the worktrees were
        // being read.
        if (auto kept = uncommitted_work(git::GitService(), dir)) return kept;
        if (!still_expired(db.pool(), workspace)) return std::string("it is no longer idle");
        return std::nullopt;
      },
      std::optional<std::string>("its state could not be checked"));
  if (auto kept = co_await std::move(check)) {
    spdlog::info("Keeping workspace {} at {}: {}", id, dir.string(), *kept);
    co_return;
  }

  auto load = cleanup_job([&] { return db::models::WorkspaceRepo::find_repos_for_workspace(db.pool(), workspace.id); },
                          std::expected<std::vector<db::models::Repo>, db::DbError>{});
  auto repos = co_await std::move(load);
  // With repositories the removal is left to WorkspaceManager. The plain removal further down
  // comes after the managed-directory test, because remove_all would take a user's own directory
  // just as readily.
  if (repos && !repos->empty()) {
    auto cleanup = WorkspaceManager::cleanup_workspace(dir, std::move(*repos));
    co_await std::move(cleanup);
  } else if (auto managed = utils::assert_in_zelqo_managed_dir(dir); !managed) {
    spdlog::info("Skipping cleanup for workspace {} \u2014 container_ref '{}' is a user-managed directory: {}", id,
                 dir.string(), managed.error());
  } else {
    using Removal = std::optional<std::string>;  // the failure's text
    auto remove = cleanup_job(
        [&]() -> Removal {
          std::error_code ec;
          // A directory that is already gone is no failure. The path itself is examined, not what
          // it may link to, in line with remove_all, which deletes a link and leaves its target.
          if (fs::symlink_status(dir, ec).type() == fs::file_type::not_found || ec) return std::nullopt;
          fs::remove_all(dir, ec);
          if (ec) return ec.message();
          return std::nullopt;
        },
        Removal("background task failed"));
    if (auto failed = co_await std::move(remove))
      spdlog::warn("Failed to remove workspace directory: {}", *failed);
  }
  // Once the reference is empty, a further call for this workspace returns at its first line.
  auto clear = cleanup_job([&] { return Workspace::clear_container_ref(db.pool(), workspace.id); },
                           std::expected<std::int64_t, db::DbError>{});
  (void)co_await std::move(clear);  // a failure leaves the workspace for a later pass
}

// The removal on request: it makes neither the expiry check nor the one for uncommitted changes,
// and hands a failure back to the caller instead of logging it.
awaitable<ContainerResult<void>> LocalContainerService::cleanup_workspace(std::string dir,
                                                                          std::vector<db::models::Repo> repos) {
  auto cleanup = WorkspaceManager::cleanup_workspace(std::move(dir), std::move(repos));
  if (auto done = co_await std::move(cleanup); !done)
    co_return std::unexpected(services::container::ContainerError(std::move(done.error())));
  co_return ContainerResult<void>{};
}

}  // namespace zq::local_deployment
