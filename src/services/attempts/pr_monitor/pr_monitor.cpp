/*
 * Polls the code hosts for pull requests recorded as open and carries a merge or closure into the
 * database, the remote service and the task. A pass lists the open records, then asks about them
 * one at a time; a changed status is stored first, then sent on, and a merge also completes the
 * workspace. The loop runs on a strand shared with its handle through a control block. Stopping
 * sets a flag, cancels a pending timer on that strand and waits a limited time for the loop's end
 * signal.
 */
#include "services/attempts/pr_monitor/pr_monitor.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <utility>

#include "db/models/task.h"
#include "db/models/workspace.h"
#include "services/attempts/git_host/git_host_service.h"
#include "services/attempts/pr_monitor/merged_workspace.h"
#include "services/remote/remote_client/workspace_sync.h"

namespace zq::services::pr_monitor {

namespace {

using db::models::MergeStatus;
using db::models::PrMerge;
using db::models::PullRequestInfo;
using db::models::Task;
using db::models::TaskStatus;
using Kind = git_host::GitHostError::Kind;

// Added after a pass whose listing failed, so that a short interval or overdue ticks do not turn a
// database error into a tight loop.
constexpr std::chrono::seconds kPauseAfterFailedPass{5};

std::string_view variant_name(MergeStatus status) {
  switch (status) {
    case MergeStatus::open: return "Open";
    case MergeStatus::merged: return "Merged";
    case MergeStatus::closed: return "Closed";
    case MergeStatus::unknown: break;
  }
  return "Unknown";
}

PrMonitorError database(db::DbError e) { return PrMonitorError{std::move(e)}; }

// How long an owner waits for the loop to end: a check under way finishes first.
constexpr std::chrono::seconds kStopLimit{10};

// Tells the handle, when destroyed, that the loop is over.
struct EndSignal {
  // Signalling from a destructor covers a loop that ends by an exception as well as one that
  // returns. The promise can be set only once, so a control block serves a single run.
  std::shared_ptr<PrMonitorControl> control;
  ~EndSignal() { control->ended.set_value(); }
};

}  // namespace

std::string PrMonitorError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

// A database error yields a null pointer here and so counts as not environmental. The answer only
// chooses the log level in check_all_open_prs; the pass goes on either way.
bool PrMonitorError::is_environmental() const {
  const auto* host = std::get_if<git_host::GitHostError>(&error);
  return host && (host->kind() == Kind::CliNotInstalled || host->kind() == Kind::NotAGitRepository);
}

PrMonitorService::PrMonitorService(db::DBService db, std::shared_ptr<container::ContainerService> container,
                                   std::optional<analytics::AnalyticsContext> analytics,
                                   std::shared_ptr<remote_client::RemoteClient> remote_client,
                                   std::chrono::milliseconds poll_interval)
    : db_(std::move(db)),
      container_(std::move(container)),
      analytics_(std::move(analytics)),
      remote_client_(std::move(remote_client)),
      poll_interval_(poll_interval) {}

PrMonitorHandle PrMonitorService::spawn(std::shared_ptr<container::ContainerService> container, db::DBService db,
                                        std::optional<analytics::AnalyticsContext> analytics,
                                        std::shared_ptr<remote_client::RemoteClient> remote_client,
                                        std::chrono::milliseconds poll_interval, const utils::Executor& executor) {
  auto service = std::make_shared<PrMonitorService>(std::move(db), std::move(container), std::move(analytics),
                                                    std::move(remote_client), poll_interval);
  auto control = std::make_shared<PrMonitorControl>(executor);
  // Must be set before the spawn, because run reads it at once to build its end signal.
  service->control_ = control;
  utils::spawn(control->strand, run(std::move(service)), "pull request monitor");
  return PrMonitorHandle(std::move(control));
}

boost::asio::awaitable<void> PrMonitorService::run(std::shared_ptr<PrMonitorService> service) {
  // Declared first, destroyed last: the owner hears of the end only once the service is let go.
  const EndSignal ended{service->control_};
  // A coroutine's parameters outlive its locals, so the reference is moved into a local, which is
  // released before the end signal fires.
  const auto held = std::move(service);
  auto loop = held->start();
  co_await std::move(loop);
}

// Sleeps until the deadline and answers whether the loop should go on. A cancelled timer is not an
// error here: as_tuple hands the error code back instead of throwing, it is dropped, and the stop
// flag alone decides the result.
boost::asio::awaitable<bool> PrMonitorService::wait_until(boost::asio::steady_timer& timer,
                                                          std::chrono::steady_clock::time_point deadline) {
  if (stopping()) co_return false;
  timer.expires_at(deadline);
  // A stop arriving between the flag check and the wait is not lost: its handler is posted to the
  // strand this coroutine occupies, so it runs after the suspension and finds the timer. The
  // pointer is cleared after the wait so that a late handler does not touch a timer that may be
  // gone.
  if (control_) control_->waiting = &timer;
  auto waiting = timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_await std::move(waiting);
  if (control_) control_->waiting = nullptr;
  co_return !stopping();
}

boost::asio::awaitable<void> PrMonitorService::start() {
  spdlog::info("Starting PR monitoring service with interval {}s",
               std::chrono::duration<double>(poll_interval_).count());
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // Ticks keep their schedule: a deadline already past completes at once.
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    auto ticking = wait_until(timer, next_tick);
    if (!co_await std::move(ticking)) break;
    // Advancing from the planned time, not the current one, keeps the rhythm. With an interval of
    // 60 s and a first pass of 150 s, the ticks due at 60 and 120 s both find their time past and
    // run back to back, and the next waits for 180 s if they finish by then.
    next_tick += poll_interval_;
    auto pass = check_all_open_prs();
    if (auto checked = co_await std::move(pass); !checked) {
      spdlog::error("Error checking open PRs: {}", checked.error().message());
      // The pause leaves next_tick alone, so it delays the next pass only when that tick falls due
      // within the pause.
      auto pausing = wait_until(timer, std::chrono::steady_clock::now() + kPauseAfterFailedPass);
      if (!co_await std::move(pausing)) break;
    }
  }
  spdlog::info("PR monitoring service stopped");
}

// Fails only when the open pull requests cannot be listed. An error on a single one is logged and
// the pass moves on, so one unreachable repository does not hold up the others.
boost::asio::awaitable<std::expected<void, db::DbError>> PrMonitorService::check_all_open_prs() {
  const db::Pool& pool = db_.pool();
  auto listing = utils::run_blocking([&pool] { return db::models::Merge::get_open_prs(pool); });
  auto open = co_await std::move(listing);
  if (!open) co_return std::unexpected(std::move(open.error()));
  if (open->empty()) {
    spdlog::debug("No open PRs to check");
    co_return std::expected<void, db::DbError>{};
  }
  spdlog::info("Checking {} open PRs", open->size());
  for (auto& merge : *open) {
    // Looked at between checks, so a stop waits for at most the check under way and not for the
    // rest of the list.
    if (stopping()) break;
    // Number and workspace are copied out first because the record is moved into the check, and
    // the log lines below still need them.
    const auto number = merge.pr_info.number;
    const auto workspace = merge.workspace_id.to_string();
    auto checking = check_pr_status(std::move(merge));
    auto checked = co_await std::move(checking);
    if (checked) continue;
    if (checked.error().is_environmental())
      spdlog::warn("Skipping PR #{} for workspace {} due to environmental error: {}", number, workspace,
                   checked.error().message());
    else
      spdlog::error("Error checking PR #{} for workspace {}: {}", number, workspace, checked.error().message());
  }
  co_return std::expected<void, db::DbError>{};
}

// Asks the host about one pull request and records a change. The return value is success both when
// nothing changed and when a stop cut the check short, so the caller logs real failures only.
boost::asio::awaitable<std::expected<void, PrMonitorError>> PrMonitorService::check_pr_status(PrMerge merge) {
  auto host = git_host::GitHostService::from_remote_url(merge.pr_info.url);
  if (!host) co_return std::unexpected(PrMonitorError{std::move(host.error())});
  auto asking = host->get_pr_status(merge.pr_info.url);
  auto reported = co_await std::move(asking);
  if (!reported) co_return std::unexpected(PrMonitorError{std::move(reported.error())});
  // Stopped while the host answered: nothing recorded yet, so the pull request
  // simply stays open. Past this point a check is finished, never left half done.
  if (stopping()) co_return std::expected<void, PrMonitorError>{};
  const MergeStatus status = reported->status;
  spdlog::debug("PR #{} status: {} (was open)", merge.pr_info.number, variant_name(status));
  // The table holds no "unknown": such a pull request stays open and is asked again next pass.
  if (status == MergeStatus::open || status == MergeStatus::unknown) co_return std::expected<void, PrMonitorError>{};

  std::optional<utils::Timestamp> merged_at;
  // This is the time the merge was noticed, not the time the host gives for it; a pull request
  // closed without merging keeps it empty.
  if (status == MergeStatus::merged) merged_at = utils::now_utc();
  const db::Pool& pool = db_.pool();
  // Capturing by reference works because this coroutine stays suspended, with its locals alive,
  // until the blocking call has returned.
  auto recording = utils::run_blocking([&] {
    return db::models::Merge::update_status(pool, merge.id, status, reported->merge_commit_sha, merged_at);
  });
  if (auto recorded = co_await std::move(recording); !recorded) co_return std::unexpected(database(recorded.error()));

  const auto executor = co_await boost::asio::this_coro::executor;
  // Runs after the local write has succeeded, so the remote is not told of a status that failed to
  // be stored. Closed pull requests are sent too, and the record must still be whole here, as it
  // is moved away below.
  sync_pr_to_remote(executor, merge, *reported, merged_at);
  if (status != MergeStatus::merged) co_return std::expected<void, PrMonitorError>{};
  auto completing = complete_merge(std::move(merge));
  co_return co_await std::move(completing);
}

void PrMonitorService::sync_pr_to_remote(const utils::Executor& executor, const PrMerge& merge,
                                         const PullRequestInfo& reported, std::optional<utils::Timestamp> merged_at) {
  // Without a remote client there is nowhere to send the change, and the check carries on with
  // local work only.
  if (!remote_client_) return;
  // The container service's task: its end, after the monitor's, stops and awaits it.
  remote_client::spawn_pr_sync(container_->tasks(), executor, remote_client_,
                               remote_client::PrSyncValues{merge.pr_info.number, merge.pr_info.url,
                                                           reported.status, merged_at,
                                                           reported.merge_commit_sha, merge.target_branch_name,
                                                           merge.workspace_id});
}

// Finishes the task and workspace behind a merged pull request, then reports the event to
// analytics if that is set up. The old status has to be read before complete_merged_workspace
// overwrites it, which fixes the order of the steps.
boost::asio::awaitable<std::expected<void, PrMonitorError>> PrMonitorService::complete_merge(PrMerge merge) {
  const db::Pool& pool = db_.pool();
  const utils::Uuid workspace_id = merge.workspace_id;
  auto finding = utils::run_blocking([&pool, workspace_id] { return db::models::Workspace::find_by_id(pool, workspace_id); });
  auto workspace = co_await std::move(finding);
  if (!workspace) co_return std::unexpected(database(workspace.error()));
  // A workspace that no longer exists leaves nothing to complete, so this counts as success.
  if (!*workspace) co_return std::expected<void, PrMonitorError>{};
  const utils::Uuid task_id = (*workspace)->task_id;
  spdlog::info("PR #{} was merged, updating task {} to done and archiving workspace", merge.pr_info.number,
               task_id.to_string());

  const auto read_task = [&pool, task_id] { return Task::find_by_id(pool, task_id); };
  auto reading = utils::run_blocking(read_task);
  auto before = co_await std::move(reading);
  // A task that cannot be read is treated as in progress, so a failed read does not keep the merge
  // from being completed.
  const TaskStatus old_status = before && *before ? (*before)->status : TaskStatus::inprogress;

  auto completing = complete_merged_workspace(container_, container_->hooks().recurrence, **workspace, old_status);
  if (auto completed = co_await std::move(completing); !completed)
    co_return std::unexpected(database(completed.error()));

  // The task is read again for its project id. If that fails, only the analytics event is dropped;
  // the merge is already complete.
  if (analytics_) {
    auto rereading = utils::run_blocking(read_task);
    auto after = co_await std::move(rereading);
    if (after && *after) {
      const nlohmann::ordered_json properties{{"task_id", task_id.to_string()},
                                              {"workspace_id", workspace_id.to_string()},
                                              {"project_id", (*after)->project_id.to_string()}};
      // Like every other sender, only while the user allows analytics.
      analytics::track_if_analytics_allowed(container_->config(), &analytics_->service, analytics_->user_id,
                                            "pr_merged", &properties);
    }
  }
  co_return std::expected<void, PrMonitorError>{};
}

PrMonitorHandle::PrMonitorHandle(std::shared_ptr<PrMonitorControl> control) : control_(std::move(control)) {}

// The loop this handle already owns is stopped before the new one is taken over, so the assignment
// can block for up to the stop limit.
PrMonitorHandle& PrMonitorHandle::operator=(PrMonitorHandle&& other) noexcept {
  if (this != &other) {
    stop();
    control_ = std::move(other.control_);
  }
  return *this;
}

// Dropping the handle ends the monitor, so it must be kept for as long as polling is wanted.
PrMonitorHandle::~PrMonitorHandle() { stop(); }

// Ends the loop and waits for it, up to kStopLimit. Taking the pointer out first makes a second
// call, or one on a moved-from handle, do nothing.
void PrMonitorHandle::stop() {
  const auto control = std::exchange(control_, nullptr);
  if (!control) return;
  // The flag first: a loop about to wait sees it, one already waiting is woken on its strand.
  control->stopping = true;
  // The timer is touched only on the strand, where the loop also uses it, so no lock is needed.
  // The handler holds its own reference because it may run after this call has returned.
  boost::asio::post(control->strand, [control] {
    if (control->waiting) control->waiting->cancel();
  });
  if (control->strand.running_in_this_thread()) return;  // the loop cannot end while we block it
  // Running out of time only logs a warning: the loop is not killed but keeps its own references
  // and ends when its current check does.
  if (control->ended_future.wait_for(kStopLimit) != std::future_status::ready)
    spdlog::warn("PR monitoring service did not stop within {}s", kStopLimit.count());
}

}  // namespace zq::services::pr_monitor
