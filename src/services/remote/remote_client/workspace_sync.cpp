/*
 * Mirrors workspace data and pull requests to the remote service in two steps: ask whether it
 * knows the workspace, and send only on a yes. Both coroutines share that check and return
 * nothing, so a caller learns of a skip or a failure only from the log. Pull requests can also
 * come in through a synchronous entry, which tests the number's range, builds the request and
 * hands the coroutine to a task group.
 */
#include "services/remote/remote_client/workspace_sync.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <limits>

namespace zq::services::remote_client {

namespace {

// What the existence check leaves to do: go on, or stop after the line it logged.
struct SkipLines {
  std::string not_authenticated;
  std::string not_found;
};

// Arguments by value: the coroutine outlives its caller's temporaries.
boost::asio::awaitable<bool> known_to_remote(std::shared_ptr<RemoteClient> client, utils::Uuid workspace_id,
                                             SkipLines lines) {
  auto checking = client->workspace_exists(workspace_id);
  auto exists = co_await std::move(checking);
  if (!exists) {
    // Not being signed in is an ordinary state and stays at debug level; other failures, such as a
    // timeout, are logged as errors. Both end in false, so the caller stops without learning which
    // it was.
    if (exists.error().kind == RemoteClientError::Kind::Auth) spdlog::debug("{}", lines.not_authenticated);
    else
      spdlog::error("Failed to check workspace {} existence on remote: {}", workspace_id.to_string(),
                    exists.error().message());
    co_return false;
  }
  // Here an answer did arrive: `!exists` above asks whether the check worked, `*exists` is what it
  // said.
  if (!*exists) spdlog::debug("{}", lines.not_found);
  co_return *exists;
}

// There is no default label: open and unknown leave the switch and share the return below it, as
// would a value outside the listed ones.
remote_records::PullRequestStatus wire_status(db::models::MergeStatus status) {
  switch (status) {
    case db::models::MergeStatus::merged: return remote_records::PullRequestStatus::merged;
    case db::models::MergeStatus::closed: return remote_records::PullRequestStatus::closed;
    case db::models::MergeStatus::open:
    case db::models::MergeStatus::unknown: break;
  }
  return remote_records::PullRequestStatus::open;
}

}  // namespace

boost::asio::awaitable<void> sync_workspace_to_remote(std::shared_ptr<RemoteClient> client,
                                                      utils::Uuid workspace_id, std::optional<std::string> name,
                                                      std::optional<bool> archived,
                                                      std::optional<diff_stream::DiffStats> stats) {
  const auto id = workspace_id.to_string();
  // Both skip lines are built before the check runs, whichever of them is needed. `client` is
  // copied, not moved, because the update below uses it again.
  auto checking = known_to_remote(client, workspace_id,
                                  {fmt::format("Workspace {} sync skipped: not authenticated", id),
                                   fmt::format("Workspace {} not found on remote, skipping sync", id)});
  if (!co_await std::move(checking)) co_return;
  // Only sets: the sync never clears a value on the service.
  remote_records::UpdateWorkspaceRequest request{workspace_id, {}, archived, {}, {}, {}};
  if (name) request.name = std::move(*name);
  // The three counts travel together: either all are set or none is.
  if (stats) {
    request.files_changed = stats->files_changed;
    request.lines_added = stats->lines_added;
    request.lines_removed = stats->lines_removed;
  }
  auto updating = client->update_workspace(std::move(request));
  auto updated = co_await std::move(updating);
  if (updated) spdlog::debug("Synced workspace {} to remote", id);
  else spdlog::error("Failed to sync workspace {} to remote: {}", id, updated.error().message());
}

boost::asio::awaitable<void> sync_pr_to_remote(std::shared_ptr<RemoteClient> client,
                                               remote_records::UpsertPullRequestRequest request) {
  // Kept apart because `request` is moved into the call below, while the closing log lines still
  // need the number.
  const auto number = request.number;
  auto checking = known_to_remote(client, request.local_workspace_id,
                                  {fmt::format("PR #{} sync skipped: not authenticated", number),
                                   fmt::format("PR #{} workspace {} not found on remote, skipping sync", number,
                                               request.local_workspace_id.to_string())});
  if (!co_await std::move(checking)) co_return;
  auto sending = client->upsert_pull_request(std::move(request));
  auto sent = co_await std::move(sending);
  if (sent) spdlog::debug("Synced PR #{} to remote", number);
  else spdlog::error("Failed to sync PR #{} to remote: {}", number, sent.error().message());
}

void spawn_pr_sync(utils::TaskGroup& tasks, const utils::Executor& ex, std::shared_ptr<RemoteClient> client,
                   PrSyncValues values) {
  // Compared at 64 bits, before the cast: 2147483647 passes, 2147483648 does not. Returning here
  // means that no task starts and the service is not even asked about the workspace.
  if (values.number < std::numeric_limits<std::int32_t>::min() ||
      values.number > std::numeric_limits<std::int32_t>::max()) {
    spdlog::warn("PR #{} of workspace {} not synced to remote: its number does not fit the shared API's 32 bits",
                 values.number, values.workspace_id.to_string());
    return;
  }
  // Filled by position, so the order must follow the fields of the request type. The cast cannot
  // change the number after the range test above.
  remote_records::UpsertPullRequestRequest request{std::move(values.url),
                                                   static_cast<std::int32_t>(values.number),
                                                   wire_status(values.status),
                                                   values.merged_at,
                                                   std::move(values.merge_commit_sha),
                                                   std::move(values.target_branch_name),
                                                   values.workspace_id};
  // The coroutine takes its parameters by value and so owns client and request; nothing in it
  // refers to this function's locals after the return.
  tasks.spawn(ex, sync_pr_to_remote(std::move(client), std::move(request)), "pull request sync");
}

}  // namespace zq::services::remote_client
