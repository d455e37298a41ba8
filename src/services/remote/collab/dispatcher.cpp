/*
 * Reads a project's integration configuration on the blocking pool, then makes the sync service
 * its type calls for. A failed query, an absent configuration and a type without a service each
 * come back as a `CollabError`.
 */
#include "services/remote/collab/dispatcher.h"

#include "services/remote/collab/yunxiao_sync.h"
#include "utils/async/runtime.h"

namespace zq::services::collab {

using Kind = CollabError::Kind;

CollabResult<std::unique_ptr<SyncService>> CollabDispatcher::create_sync_service_from_config(
    const db::models::YunxiaoMonitorConfig& config) const {
  switch (parse_collab_provider_kind(config.integration_type)) {
    case CollabProviderKind::Yunxiao: return std::make_unique<YunxiaoSyncService>(pool_, yunxiao_);
    case CollabProviderKind::GitHub:
      return std::unexpected(CollabError::of(Kind::NotSupported, "GitHub sync not implemented"));
    case CollabProviderKind::Jira:
      return std::unexpected(CollabError::of(Kind::NotSupported, "Jira sync not implemented"));
    case CollabProviderKind::Unknown: break;
  }
  // The type is shown as stored, not lower-cased, so a stray trailing space survives into the
  // message.
  return std::unexpected(CollabError::of(Kind::Config, "Unknown integration type: " + config.integration_type));
}

boost::asio::awaitable<CollabResult<std::unique_ptr<SyncService>>> CollabDispatcher::get_sync_service_for_project(
    utils::Uuid project_id) const {
  // The lambda captures `this`, so the dispatcher must outlive the awaited call.
  auto reading = utils::run_blocking([this, project_id] {
    return db::models::YunxiaoMonitorConfig::find_by_project_id(pool_, project_id);
  });
  auto config = co_await std::move(reading);
  // The outer layer is the query's success, the inner one whether a row was found; `**config` is
  // valid only after both checks.
  if (!config) co_return std::unexpected(CollabError::of(Kind::Database, config.error().message()));
  if (!*config) co_return std::unexpected(CollabError::of(Kind::Config, "No integration configured for this project"));
  co_return create_sync_service_from_config(**config);
}

}  // namespace zq::services::collab
