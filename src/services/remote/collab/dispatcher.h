// CollabDispatcher: the sync service that serves a project, picked by the
// integration type of the project's own configuration (a global one never
// serves a project). Holds only the pool handle and the Yunxiao endpoint;
// thread-safe.
#pragma once

#include <memory>

#include "db/models/yunxiao_monitor_config.h"
#include "db/pool.h"
#include "services/remote/collab/collab_types.h"
#include "services/remote/collab/yunxiao_endpoint.h"

namespace zq::services::collab {

class CollabDispatcher {
 public:
  CollabDispatcher(db::Pool pool, YunxiaoEndpoint yunxiao) : pool_(std::move(pool)), yunxiao_(std::move(yunxiao)) {}

  // The Yunxiao service for that type in any letter case; GitHub and Jira are
  // not supported, any other type is a configuration error.
  CollabResult<std::unique_ptr<SyncService>> create_sync_service_from_config(
      const db::models::YunxiaoMonitorConfig& config) const;
  boost::asio::awaitable<CollabResult<std::unique_ptr<SyncService>>> get_sync_service_for_project(
      utils::Uuid project_id) const;

 private:
  db::Pool pool_;  // a shared handle
  YunxiaoEndpoint yunxiao_;
};

}  // namespace zq::services::collab
