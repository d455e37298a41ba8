// MigrationService: one run of the move of the selected projects' local data
// into an organization of the shared service, in four phases (projects, tasks
// as issues, pull-request merges, workspaces), each in batches of at most 100
// sent one after another. `migration_state` records every entity's outcome, so
// a run that stopped half-way is completed by the next one. Built per run;
// holds no state between runs. One run is strictly sequential.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <set>
#include <vector>

#include "db/models/merge.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "db/pool.h"
#include "services/remote/migration/migration_error.h"
#include "services/remote/migration/migration_report.h"
#include "services/remote/remote_client/remote_client.h"

namespace zq::services::migration {

inline constexpr std::size_t kMigrationBatchSize = 100;
inline constexpr std::size_t kMigrationTitleLimit = 255;  // characters

class MigrationService {
 public:
  using Selection = std::set<utils::Uuid>;
  template <class T>
  using Outcome = boost::asio::awaitable<std::expected<T, MigrationError>>;

  MigrationService(std::shared_ptr<remote_client::RemoteClient> client, db::Pool pool)
      : client_(std::move(client)), pool_(std::move(pool)) {}

  Outcome<MigrationReport> run_migration(utils::Uuid organization_id, Selection selection);

  Outcome<void> migrate_projects(const utils::Uuid& organization_id, const Selection& selection,
                                 MigrationReport& report);
  Outcome<void> migrate_tasks(const Selection& selection, MigrationReport& report);
  Outcome<void> migrate_pr_merges(const Selection& selection, MigrationReport& report);
  Outcome<void> migrate_workspaces(const Selection& selection, MigrationReport& report);

  // Batches are taken by value: a coroutine outlives its caller's temporaries.
  Outcome<void> migrate_project_batch(const utils::Uuid& organization_id,
                                      std::vector<db::models::Project> batch, MigrationReport& report);
  Outcome<void> migrate_task_batch(std::vector<db::models::Task> batch, MigrationReport& report);
  Outcome<void> migrate_pr_merge_batch(std::vector<db::models::PrMerge> batch, MigrationReport& report);
  Outcome<void> migrate_workspace_batch(std::vector<db::models::Workspace> batch, MigrationReport& report);

 private:
  std::shared_ptr<remote_client::RemoteClient> client_;
  db::Pool pool_;
};

}  // namespace zq::services::migration
