// YunxiaoSyncService: the work-item sync with the Yunxiao DevOps service. It
// lists a project's sprints and work items, imports work items as kanban
// tasks (one task per work item over all projects), and writes a finished
// task back as a status change and a Markdown comment, recording the outcome
// in the task's `writeback_status`. Every operation reads the project's
// configuration anew; the access token leaves the process only as the
// "x-yunxiao-token" header to the configured endpoint and is never logged.
// Made per request; thread-safe (no state beyond the pool handle).
#pragma once

#include <string>
#include <string_view>

#include "db/models/task.h"
#include "db/models/yunxiao_monitor_config.h"
#include "db/pool.h"
#include "services/remote/collab/collab_types.h"
#include "services/remote/collab/yunxiao_endpoint.h"
#include "services/remote/collab/yunxiao_records.h"
#include "utils/values/time.h"

namespace zq::services::collab {

class YunxiaoSyncService final : public SyncService {
 public:
  YunxiaoSyncService(db::Pool pool, YunxiaoEndpoint endpoint) : pool_(std::move(pool)), endpoint_(std::move(endpoint)) {}

  CollabProviderKind provider_kind() const override { return CollabProviderKind::Yunxiao; }
  // Neither `filter` nor `sprint_id` narrows the list.
  boost::asio::awaitable<CollabResult<ListWorkitemsResult>> list_workitems(
      utils::Uuid project_id, std::optional<std::string> filter, std::optional<std::string> sprint_id) override;
  boost::asio::awaitable<CollabResult<std::vector<SprintInfo>>> list_sprints(utils::Uuid project_id) override;
  boost::asio::awaitable<CollabResult<ScanResult>> import_workitems(utils::Uuid project_id,
                                                                    std::vector<std::string> workitem_ids) override;
  boost::asio::awaitable<CollabResult<ScanResult>> scan_project(utils::Uuid project_id) override;
  boost::asio::awaitable<CollabResult<WritebackResult>> writeback_task(utils::Uuid task_id) override;
  boost::asio::awaitable<CollabResult<RetryResult>> retry_failed_writebacks() override;

  // The blocking steps the operations are made of; call them on the blocking pool.
  // The project's own configuration; a global one never stands in for it.
  CollabResult<db::models::YunxiaoMonitorConfig> load_project_config(const utils::Uuid& project_id) const;
  // The configuration's token, else that of the global configuration of its type.
  CollabResult<std::string> resolve_access_token(const db::models::YunxiaoMonitorConfig& config) const;
  // The first page (50, most recently modified first) of the space's work items.
  CollabResult<YunxiaoSearchPage> search_workitems_api(const db::models::YunxiaoMonitorConfig& config,
                                                       const std::string& token) const;
  CollabResult<void> update_workitem_status_api(const std::string& token, const std::string& workitem_id,
                                                const std::string& field_identifier, const std::string& value) const;
  CollabResult<void> add_workitem_comment_api(const std::string& token, const std::string& workitem_id,
                                              const std::string& content) const;
  // True when a task was made, false when one already stood for the item.
  CollabResult<bool> import_single_workitem(const utils::Uuid& project_id, const YunxiaoWorkitem& workitem,
                                            bool writeback_enabled) const;
  CollabResult<void> writeback_single_task(const db::models::Task& task) const;

  // The Markdown announcing the task's completion at `now` (ten lines).
  static std::string build_completion_comment(const db::models::Task& task, utils::Timestamp now);

 private:
  CollabResult<ScanResult> import_page(const utils::Uuid& project_id,
                                       const std::optional<std::vector<std::string>>& chosen) const;

  db::Pool pool_;  // a shared handle
  YunxiaoEndpoint endpoint_;
};

}  // namespace zq::services::collab
