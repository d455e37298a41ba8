// PrMonitorService: follows every pull request recorded for a workspace
// (an open `merges` row of type pr) until its host reports it merged or
// closed, then stores the new state, reports it to the shared API and, for a
// merge, completes the workspace's task. One long-lived task per process,
// started by the deployment; passes run one at a time and check the pull
// requests one after another. Holds no lock; its only state is the timer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/db_service.h"
#include "db/error.h"
#include "db/models/merge.h"
#include "services/analytics/analytics.h"
#include "services/container/container_service.h"
#include "services/git_host/error.h"
#include "services/remote_client/remote_client.h"
#include "utils/runtime.h"

namespace zq::services::pr_monitor {

// The failure of one pull request's check; its text is the wrapped error's.
struct PrMonitorError {
  std::variant<git_host::GitHostError, db::DbError> error;

  std::string message() const;
  // A missing host tool or a repository gone from disk: the user's machine, not the pull request.
  bool is_environmental() const;
};

class PrMonitorService {
 public:
  PrMonitorService(db::DBService db, std::shared_ptr<container::ContainerService> container,
                   std::optional<analytics::AnalyticsContext> analytics,
                   std::shared_ptr<remote_client::RemoteClient> remote_client, std::chrono::milliseconds poll_interval);

  // Builds the service and starts its loop as a detached task on `executor`.
  static void spawn(std::shared_ptr<container::ContainerService> container, db::DBService db,
                    std::optional<analytics::AnalyticsContext> analytics,
                    std::shared_ptr<remote_client::RemoteClient> remote_client,
                    std::chrono::milliseconds poll_interval, const utils::Executor& executor);

  // A pass at once, then one per interval; a tick missed while a pass ran
  // starts the next pass as soon as it ends. Never returns.
  boost::asio::awaitable<void> start();
  // One pass; fails only when the open pull requests cannot be listed.
  boost::asio::awaitable<std::expected<void, db::DbError>> check_all_open_prs();
  boost::asio::awaitable<std::expected<void, PrMonitorError>> check_pr_status(db::models::PrMerge merge);

 private:
  // Starts the report of a pull request that left open, when a shared API is configured.
  void sync_pr_to_remote(const utils::Executor& executor, const db::models::PrMerge& merge,
                         const db::models::PullRequestInfo& reported, std::optional<utils::Timestamp> merged_at);
  boost::asio::awaitable<std::expected<void, PrMonitorError>> complete_merge(db::models::PrMerge merge);

  db::DBService db_;
  std::shared_ptr<container::ContainerService> container_;
  std::optional<analytics::AnalyticsContext> analytics_;
  std::shared_ptr<remote_client::RemoteClient> remote_client_;  // null: no shared API configured
  std::chrono::milliseconds poll_interval_;
};

}  // namespace zq::services::pr_monitor
