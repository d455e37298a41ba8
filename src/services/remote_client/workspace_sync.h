// Mirroring a local workspace's name, archived flag and change statistics to
// its record on the shared API, for the workspace update route and the exit
// handling. Runs as a detached task; every outcome is only logged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "services/diff_stream/diff_stats.h"
#include "services/remote_client/remote_client.h"
#include "utils/uuid.h"

namespace zq::services::remote_client {

// Updates the remote record when the shared API knows the workspace; a user
// not signed in, or a workspace never linked, is skipped.
boost::asio::awaitable<void> sync_workspace_to_remote(std::shared_ptr<RemoteClient> client,
                                                      utils::Uuid workspace_id, std::optional<std::string> name,
                                                      std::optional<bool> archived,
                                                      std::optional<diff_stream::DiffStats> stats);

}  // namespace zq::services::remote_client
