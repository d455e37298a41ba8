// PrMonitorService: follows every pull request recorded for a workspace
// (an open `merges` row of type pr) until its host reports it merged or
// closed, then stores the new state, reports it to the shared API and, for a
// merge, completes the workspace's task. One long-lived task per deployment,
// started by it and ended with it (see PrMonitorHandle); passes run one at a
// time and check the pull requests one after another. Holds no lock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/db_service.h"
#include "db/error.h"
#include "db/models/merge.h"
#include "services/app/analytics/analytics.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/git_host/error.h"
#include "services/attempts/pr_monitor/pr_monitor_handle.h"
#include "services/remote/remote_client/remote_client.h"
#include "utils/async/runtime.h"

namespace zq::services::pr_monitor {

// The failure of one pull request's check; its text is the wrapped error's.
struct PrMonitorError {
  std::variant<git_host::GitHostError, db::DbError> error;

  std::string message() const;
  // A missing host tool or a repository gone from disk: the user's machine, not the pull request.
  bool is_environmental() const;
};

// What a spawned loop shares with its handle.
struct PrMonitorControl {
  explicit PrMonitorControl(const utils::Executor& executor) : strand(boost::asio::make_strand(executor)) {}

  boost::asio::strand<utils::Executor> strand;  // the loop runs here, and a stop's wake-up with it
  std::atomic<bool> stopping{false};
  boost::asio::steady_timer* waiting = nullptr;  // the loop's timer while it waits; on `strand` only
  std::promise<void> ended;                      // set once the loop has let its service go
  std::future<void> ended_future = ended.get_future();
};

class PrMonitorService {
 public:
  PrMonitorService(db::DBService db, std::shared_ptr<container::ContainerService> container,
                   std::optional<analytics::AnalyticsContext> analytics,
                   std::shared_ptr<remote_client::RemoteClient> remote_client, std::chrono::milliseconds poll_interval);

  // Builds the service and starts its loop on a strand of `executor`; the
  // loop runs until the handle returned is gone.
  static PrMonitorHandle spawn(std::shared_ptr<container::ContainerService> container, db::DBService db,
                    std::optional<analytics::AnalyticsContext> analytics,
                    std::shared_ptr<remote_client::RemoteClient> remote_client,
                    std::chrono::milliseconds poll_interval, const utils::Executor& executor);

  // A pass at once, then one per interval; a tick missed while a pass ran
  // starts the next pass as soon as it ends. Returns only once the handle of
  // `spawn` asked it to stop.
  boost::asio::awaitable<void> start();
  // One pass; fails only when the open pull requests cannot be listed.
  boost::asio::awaitable<std::expected<void, db::DbError>> check_all_open_prs();
  boost::asio::awaitable<std::expected<void, PrMonitorError>> check_pr_status(db::models::PrMerge merge);

 private:
  // Holds the service while its loop runs, then signals the loop's end.
  static boost::asio::awaitable<void> run(std::shared_ptr<PrMonitorService> service);
  bool stopping() const { return control_ && control_->stopping.load(); }
  // False, without waiting, once a stop was asked. On the loop's executor.
  boost::asio::awaitable<bool> wait_until(boost::asio::steady_timer& timer,
                                          std::chrono::steady_clock::time_point deadline);
  // Starts the report of a pull request that left open, when a shared API is configured.
  void sync_pr_to_remote(const utils::Executor& executor, const db::models::PrMerge& merge,
                         const db::models::PullRequestInfo& reported, std::optional<utils::Timestamp> merged_at);
  boost::asio::awaitable<std::expected<void, PrMonitorError>> complete_merge(db::models::PrMerge merge);

  db::DBService db_;
  std::shared_ptr<container::ContainerService> container_;
  std::optional<analytics::AnalyticsContext> analytics_;
  std::shared_ptr<remote_client::RemoteClient> remote_client_;  // null: no shared API configured
  std::chrono::milliseconds poll_interval_;
  std::shared_ptr<PrMonitorControl> control_;  // null unless spawned: nothing can stop the loop then
};

}  // namespace zq::services::pr_monitor
