// ContainerService: the attempt life cycle as the kanban routes use it
// (stopping an attempt's processes, archiving it, removing its directory).
// The local implementation arrives with process execution; until then
// `NoContainerService` stands in and does nothing. Implementations are
// shared by all requests and must be thread-safe.
#pragma once

#include "db/models/repo.h"
#include "db/models/workspace.h"
#include "executors/logs/patch.h"
#include "executors/profile_id.h"
#include "utils/stream.h"
#include "utils/uuid.h"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <vector>

namespace zq::services::container {

class ContainerService {
 public:
  virtual ~ContainerService() = default;
  // Stops every running process of the workspace; logs its own failures.
  virtual boost::asio::awaitable<void> try_stop(const db::models::Workspace& workspace, bool include_dev_servers) = 0;
  // Runs the archive scripts and marks the workspace archived; the error's text on failure.
  virtual boost::asio::awaitable<std::expected<void, std::string>> archive_workspace(
      const db::models::Workspace& workspace) = 0;
  // Removes the worktrees of `repos` under `dir`, their links, then `dir`.
  virtual boost::asio::awaitable<std::expected<void, std::string>> cleanup_workspace(
      const std::string& dir, const std::vector<db::models::Repo>& repos) = 0;
  // The patches that publish the agent's slash commands for the workspace's
  // (or repository's) directory: a failure's text, no stream, or the stream.
  // Nothing is discovered until the attempt life cycle provides it: no stream.
  virtual boost::asio::awaitable<std::expected<std::optional<utils::BoxedStream<executors::logs::JsonPatch>>, std::string>>
  available_agent_slash_commands(executors::ExecutorProfileId, std::optional<utils::Uuid>, std::optional<utils::Uuid>) {
    co_return std::nullopt;
  }
};

class NoContainerService final : public ContainerService {
 public:
  boost::asio::awaitable<void> try_stop(const db::models::Workspace&, bool) override { co_return; }
  boost::asio::awaitable<std::expected<void, std::string>> archive_workspace(const db::models::Workspace&) override {
    co_return std::expected<void, std::string>{};
  }
  boost::asio::awaitable<std::expected<void, std::string>> cleanup_workspace(
      const std::string&, const std::vector<db::models::Repo>&) override {
    co_return std::expected<void, std::string>{};
  }
};

}  // namespace zq::services::container
