/*
 * Asks the shared API whether it knows the workspace and, only after a yes, sends a single update
 * with the fields the caller supplied; the coroutine returns no value, so the log is the only
 * trace of how it ended.
 */
#include "services/remote_client/workspace_sync.h"

#include <spdlog/spdlog.h>

namespace zq::services::remote_client {

// The client is taken by value, so the coroutine's frame keeps it alive across both awaits even
// after the caller has let go of it.
boost::asio::awaitable<void> sync_workspace_to_remote(std::shared_ptr<RemoteClient> client,
                                                      utils::Uuid workspace_id, std::optional<std::string> name,
                                                      std::optional<bool> archived,
                                                      std::optional<diff_stream::DiffStats> stats) {
  const auto id = workspace_id.to_string();
  auto checking = client->workspace_exists(workspace_id);
  auto exists = co_await std::move(checking);
  if (!exists) {
    if (exists.error().kind == RemoteClientError::Kind::Auth) spdlog::debug("Workspace {} sync skipped: not authenticated", id);
    else spdlog::error("Failed to check workspace {} existence on remote: {}", id, exists.error().message());
    co_return;
  }
  if (!*exists) {
    spdlog::debug("Workspace {} not found on remote, skipping sync", id);
    co_return;
  }
  // Fields are filled by position. The three empty ones are the change counts, which stay unset
  // without `stats` and so are not sent as zeros.
  remote_records::UpdateWorkspaceRequest request{workspace_id, std::move(name), archived, {}, {}, {}};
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

}  // namespace zq::services::remote_client
