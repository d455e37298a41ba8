// Mirroring a local workspace to its record on the shared API: its name,
// archived flag and change statistics (for the workspace update route and
// the exit handling) and its pull requests (for the pull-request routes and
// monitor). Each runs as a task of its caller's owner (a deployment's or a
// container service's group, whose end stops and awaits it); every outcome
// is only logged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/models/merge.h"
#include "remote_records/pull_request.h"
#include "services/live/diff_stream/diff_stats.h"
#include "services/remote/remote_client/remote_client.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"
#include "utils/values/uuid.h"

namespace zq::services::remote_client {

// Updates the remote record when the shared API knows the workspace; a user
// not signed in, or a workspace never linked, is skipped.
boost::asio::awaitable<void> sync_workspace_to_remote(std::shared_ptr<RemoteClient> client,
                                                      utils::Uuid workspace_id, std::optional<std::string> name,
                                                      std::optional<bool> archived,
                                                      std::optional<diff_stream::DiffStats> stats);

// Sends the pull request when the shared API knows its workspace, with the
// same skips.
boost::asio::awaitable<void> sync_pr_to_remote(std::shared_ptr<RemoteClient> client,
                                               remote_records::UpsertPullRequestRequest request);

// A pull request as the local records hold it, number at full width; a
// state of unknown is reported as open.
struct PrSyncValues {
  std::int64_t number = 0;
  std::string url;
  db::models::MergeStatus status = db::models::MergeStatus::open;
  std::optional<utils::Timestamp> merged_at;
  std::optional<std::string> merge_commit_sha;
  std::string target_branch_name;
  utils::Uuid workspace_id;
};

// Starts sync_pr_to_remote on `ex` as a task of `tasks` and returns at once.
// The shared API takes 32-bit numbers: a number beyond that is not narrowed
// into another pull request's, but left unsent with a warning.
void spawn_pr_sync(utils::TaskGroup& tasks, const utils::Executor& ex, std::shared_ptr<RemoteClient> client,
                   PrSyncValues values);

}  // namespace zq::services::remote_client
