// Stopping a workspace's processes and archiving it: its dev servers are
// stopped and its repositories' archive scripts run once nothing else runs.
#include <spdlog/spdlog.h>

#include "services/attempts/container/container_service.h"
#include "services/attempts/container/required_row.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using utils::run_blocking;

// Stops the running processes session by session, as far as it can. There is no result to check:
// if the sessions can't be listed nothing is stopped, an unreadable session is skipped, and a
// failed stop is logged at debug level. The workspace is taken by value because the lambdas and
// log lines refer to it across several awaits.
awaitable<void> ContainerService::try_stop(db::models::Workspace workspace, bool include_dev_server) {
  const db::Pool& pool = db().pool();
  auto listing = run_blocking([&] { return db::models::Session::find_by_workspace_id(pool, workspace.id); });
  auto sessions = co_await std::move(listing);
  if (!sessions) co_return;
  for (const auto& session : *sessions) {
    auto reading = run_blocking([&] { return ExecutionProcess::find_by_session_id(pool, session.id, false); });
    auto processes = co_await std::move(reading);
    if (!processes) continue;
    for (auto& process : *processes) {
      if (process.status != ExecutionProcessStatus::running) continue;
      // Dev servers survive unless the caller asks for them; deleting a task does, since nothing
      // of it may go on running.
      if (process.run_reason == ExecutionProcessRunReason::devserver && !include_dev_server) continue;
      // Copied first because the process is moved into `stop_execution`, while the log line below
      // still needs its id.
      const auto id = process.id;
      auto stopping = stop_execution(std::move(process), ExecutionProcessStatus::killed);
      if (auto stopped = co_await std::move(stopping); !stopped)
        spdlog::debug("Failed to stop execution process {} for workspace {}: {}", id.to_string(),
                      workspace.id.to_string(), stopped.error().to_string());
    }
  }
}

// Sets the archived flag first, and a failure there is the one error returned. Stopping dev
// servers and running the archive script come after it and merely log their failures, so the
// workspace counts as archived even if they don't succeed.
awaitable<ContainerResult<void>> ContainerService::archive_workspace(utils::Uuid workspace_id) {
  const db::Pool& pool = db().pool();
  auto marking = run_blocking([&] { return db::models::Workspace::set_archived(pool, workspace_id, true); });
  if (auto marked = co_await std::move(marking); !marked)
    co_return std::unexpected(ContainerError(std::move(marked.error())));

  auto listing =
      run_blocking([&] { return ExecutionProcess::find_running_dev_servers_by_workspace(pool, workspace_id); });
  auto dev_servers = co_await std::move(listing);
  // A failed listing is treated as an empty one, so the archive script still gets its chance. The
  // loop works on a copy of the list, from which the processes can be moved.
  for (auto& process : dev_servers ? *dev_servers : std::vector<ExecutionProcess>{}) {
    const auto id = process.id;
    auto stopping = stop_execution(std::move(process), ExecutionProcessStatus::killed);
    if (auto stopped = co_await std::move(stopping); !stopped)
      spdlog::error("Failed to stop dev server {} for workspace {}: {}", id.to_string(), workspace_id.to_string(),
                    stopped.error().to_string());
  }

  auto archiving = try_run_archive_script(workspace_id);
  if (auto archived = co_await std::move(archiving); !archived)
    spdlog::error("Failed to run archive script for workspace {}: {}", workspace_id.to_string(),
                  archived.error().to_string());
  co_return ContainerResult<void>{};
}

// Success also covers the cases in which no script is started: another process is still running,
// the container can't be provided, or the repositories yield no action. Errors are kept for a
// workspace that doesn't exist, failed reads of its rows, and a session or start that fails.
awaitable<ContainerResult<void>> ContainerService::try_run_archive_script(utils::Uuid workspace_id) {
  const db::Pool& pool = db().pool();
  auto finding = run_blocking([&] { return db::models::Workspace::find_by_id(pool, workspace_id); });
  auto found = co_await std::move(finding);
  if (!found) co_return std::unexpected(ContainerError(std::move(found.error())));
  if (!*found) co_return std::unexpected(ContainerError::other("Workspace not found"));
  db::models::Workspace workspace = std::move(**found);

  auto counting =
      run_blocking([&] { return ExecutionProcess::has_running_non_dev_server_processes(pool, workspace.id); });
  // If the check itself fails, the workspace is taken to be busy, so that the script isn't started
  // beside an agent that may still be changing the worktrees. Dev servers don't count as busy.
  if (auto busy = co_await std::move(counting); !busy || *busy) co_return ContainerResult<void>{};
  // The script works in the container's directory, so this has to succeed before anything is
  // started.
  auto ensuring = ensure_container_exists(workspace);
  if (auto ensured = co_await std::move(ensuring); !ensured) co_return ContainerResult<void>{};

  auto reading = run_blocking([&] { return db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id); });
  auto repos = co_await std::move(reading);
  if (!repos) co_return std::unexpected(ContainerError(std::move(repos.error())));
  // Decided before a session is opened, so that a workspace with nothing to run doesn't gain an
  // empty session.
  auto action = archive_actions_for_repos(*repos);
  if (!action) co_return ContainerResult<void>{};

  // An execution belongs to a session, so the latest one is reused, and a new one is created if
  // the workspace has none yet.
  auto opening = run_blocking([&]() -> ContainerResult<db::models::Session> {
    auto latest = db::models::Session::find_latest_by_workspace_id(pool, workspace.id);
    if (!latest) return std::unexpected(ContainerError(std::move(latest.error())));
    if (*latest) return std::move(**latest);
    auto created = db::models::Session::create(pool, std::nullopt, utils::Uuid::new_v4(), workspace.id);
    if (!created) return std::unexpected(ContainerError(db::models::SessionError(std::move(created.error()))));
    return std::move(*created);
  });
  auto session = co_await std::move(opening);
  if (!session) co_return std::unexpected(std::move(session.error()));

  // The workspace is given away here at the last moment, because the lambdas above still read its
  // id by reference.
  auto starting = start_execution(std::move(workspace), std::move(*session), std::move(*action),
                                  ExecutionProcessRunReason::archivescript);
  if (auto started = co_await std::move(starting); !started) co_return std::unexpected(std::move(started.error()));
  co_return ContainerResult<void>{};
}

}  // namespace zq::services::container
