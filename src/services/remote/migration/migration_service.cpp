/*
 * Moves the selected projects, then their tasks, PR merges and workspaces, to the remote service,
 * and reports the counts. Each phase lists its local rows, keeps those under the selection, drops
 * those an earlier run moved and sends the rest in batches. A batch is first recorded in the
 * migration state table, then turned into request items, sent, and marked with the remote ids from
 * the reply. That table links the phases: a later one looks up there the remote ids stored by an
 * earlier one, so their order matters. It also lets a new run carry on after a failed one.
 * Database and remote failures end the run, while an entity that lacks a remote parent is only
 * skipped with a warning.
 */
#include "services/remote/migration/migration_service.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/models/migration_state.h"
#include "remote_records/migration.h"
#include "services/remote/migration/migration_mapping.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::migration {

using boost::asio::awaitable;
using db::models::EntityType;
using db::models::MigrationState;
using db::models::MigrationStatus;
namespace models = db::models;
namespace rr = remote_records;

namespace {

// One statement on the blocking pool, its failure as the run's.
template <class F>
awaitable<std::expected<typename std::invoke_result_t<F>::value_type, MigrationError>> migration_query(F work) {
  // Callers pass lambdas that capture their locals by reference. This holds because they await the
  // result at once, so their suspended frame keeps those locals alive until the work is done.
  auto result = co_await utils::run_blocking(std::move(work));
  if (!result) co_return std::unexpected(MigrationError::database(result.error()));
  // A statement without a result has no value to move out, so the other branch must not even be
  // compiled for it.
  if constexpr (std::is_void_v<typename std::invoke_result_t<F>::value_type>) co_return std::expected<void, MigrationError>{};
  else co_return std::move(*result);
}

// The candidates an earlier run has not moved, in order; the others count as skipped.
template <class Entity>
awaitable<std::expected<std::vector<Entity>, MigrationError>> migration_unmoved(const db::Pool& pool, EntityType type,
                                                                                  std::vector<Entity> candidates,
                                                                                  EntityReport& counts) {
  // Only a row with status migrated keeps an entity out. One with no row, or one an earlier run
  // skipped or left unfinished, is tried again, so a task skipped for want of its project can
  // still go once the project has moved.
  std::vector<Entity> to_send;
  for (auto& entity : candidates) {
    auto row = co_await migration_query([&] { return MigrationState::find(pool, type, entity.id); });
    if (!row) co_return std::unexpected(std::move(row.error()));
    if (*row && (*row)->status == MigrationStatus::migrated) {
      ++counts.skipped;
      continue;
    }
    to_send.push_back(std::move(entity));
  }
  co_return to_send;
}

// Runs over the whole batch before any item is built, so entities that are then skipped have been
// recorded as well. The first failure ends the run before anything of this batch is sent.
template <class Entity>
awaitable<std::expected<void, MigrationError>> migration_upsert_all(const db::Pool& pool, EntityType type,
                                                                    const std::vector<Entity>& batch) {
  for (const auto& entity : batch) {
    auto row = co_await migration_query([&] { return MigrationState::upsert(pool, type, entity.id); });
    if (!row) co_return std::unexpected(std::move(row.error()));
  }
  co_return std::expected<void, MigrationError>{};
}

// Stores the skip first and touches the report only once that succeeded, so a counted skip is also
// a stored one. `warning_kind` is just the word for the text, as in "Skipped PR <id>: PR number
// 2147483648 out of range"; the row is chosen by `type` and `id`.
awaitable<std::expected<void, MigrationError>> migration_skip(const db::Pool& pool, EntityType type,
                                                              const utils::Uuid& id, const std::string& reason,
                                                              std::string_view warning_kind, MigrationReport& report,
                                                              EntityReport& counts) {
  auto marked = co_await migration_query([&] { return MigrationState::mark_skipped(pool, type, id, reason); });
  if (!marked) co_return std::unexpected(std::move(marked.error()));
  ++counts.skipped;
  report.warnings.push_back(fmt::format("Skipped {} {}: {}", warning_kind, id.to_string(), reason));
  co_return std::expected<void, MigrationError>{};
}

// The items built for one batch and the local ids they stand for, in order.
template <class Item>
struct MigrationItems {
  // items[i] and local_ids[i] must stand for the same entity, because the reply is matched by
  // position alone. Builders push to both together, after their last skip check, so a skipped
  // entity leaves no gap in either.
  std::vector<Item> items;
  std::vector<utils::Uuid> local_ids;
};

// Sends the items (none: no request) and marks each entity the reply gave an
// id, pairing by position; `after_mark` is the phase's own step before counting.
template <class Item, class Send, class AfterMark>
awaitable<std::expected<void, MigrationError>> migration_send(const db::Pool& pool, EntityType type,
                                                              MigrationItems<Item> batch, Send send,
                                                              AfterMark after_mark, EntityReport& counts) {
  // A batch whose entities were all skipped ends here as a success.
  if (batch.items.empty()) co_return std::expected<void, MigrationError>{};
  // The items are moved into the request, so from here on only `local_ids` may be read from the
  // batch.
  auto call = send(rr::BulkMigrateRequest<Item>{std::move(batch.items)});
  auto reply = co_await std::move(call);
  if (!reply) co_return std::unexpected(MigrationError::remote_failure(std::move(reply.error())));
  // Guards both lists against a reply of another length. With 5 items sent and 3 ids returned, the
  // first three are marked; the other two raise neither migrated nor skipped, and a later run
  // selects them again. Surplus ids are ignored.
  const std::size_t paired = std::min(reply->ids.size(), batch.local_ids.size());
  for (std::size_t i = 0; i < paired; ++i) {
    const auto& local_id = batch.local_ids[i];
    const auto& remote_id = reply->ids[i];
    // Marks are stored one by one. If the third fails, the run ends with the first two already
    // recorded as migrated, and the next run leaves those two out.
    auto marked =
        co_await migration_query([&] { return MigrationState::mark_migrated(pool, type, local_id, remote_id); });
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    auto extra = co_await after_mark(local_id, remote_id);
    if (!extra) co_return std::unexpected(std::move(extra.error()));
    ++counts.migrated;
  }
  co_return std::expected<void, MigrationError>{};
}

// The `after_mark` of the phases that store nothing beyond the state row. Only projects need a
// further step.
awaitable<std::expected<void, MigrationError>> migration_no_extra(const utils::Uuid&, const utils::Uuid&) {
  co_return std::expected<void, MigrationError>{};
}

// Cuts the list into batches of kMigrationBatchSize and runs `each` on them in order.
template <class Entity, class Each>
awaitable<std::expected<void, MigrationError>> migration_batches(const std::vector<Entity>& to_send, Each each) {
  // If the batch size were 100, 250 entities would go as 0 to 99, 100 to 199 and 200 to 249. An
  // empty list never enters the loop and counts as success.
  for (std::size_t start = 0; start < to_send.size(); start += kMigrationBatchSize) {
    const std::size_t end = std::min(to_send.size(), start + kMigrationBatchSize);
    std::vector<Entity> batch(to_send.begin() + static_cast<std::ptrdiff_t>(start),
                              to_send.begin() + static_cast<std::ptrdiff_t>(end));
    // Each batch is awaited before the next is cut, so batches never overlap, and a failure stops
    // the later ones while the marks of earlier ones stay.
    auto done = co_await each(std::move(batch));
    if (!done) co_return std::unexpected(std::move(done.error()));
  }
  co_return std::expected<void, MigrationError>{};
}

}  // namespace

// Both parameters are taken by value so that they live in this coroutine's frame, since the phases
// receive references to them across many suspensions. The organization id goes to the first phase
// only; later items reach the organization through the remote ids of their project or issue.
MigrationService::Outcome<MigrationReport> MigrationService::run_migration(utils::Uuid organization_id,
                                                                           Selection selection) {
  spdlog::info("Starting migration to organization {} for {} projects", organization_id.to_string(),
               selection.size());
  // Filled by the phases in turn. On a failure it is dropped and the caller gets only the error,
  // though the state rows written up to then remain.
  MigrationReport report;
  if (auto r = co_await migrate_projects(organization_id, selection, report); !r) co_return std::unexpected(r.error());
  if (auto r = co_await migrate_tasks(selection, report); !r) co_return std::unexpected(r.error());
  if (auto r = co_await migrate_pr_merges(selection, report); !r) co_return std::unexpected(r.error());
  if (auto r = co_await migrate_workspaces(selection, report); !r) co_return std::unexpected(r.error());
  // These are the figures of this run alone. If all 5 selected projects were moved earlier, the
  // line shows "Projects: 0/5", and the five appear only in the report's skipped count.
  spdlog::info("Migration complete. Projects: {}/{}, Tasks: {}/{}, PRs: {}/{}, Workspaces: {}/{}",
               report.projects.migrated, report.projects.total, report.tasks.migrated, report.tasks.total,
               report.pr_merges.migrated, report.pr_merges.total, report.workspaces.migrated,
               report.workspaces.total);
  co_return report;
}

// ---- Phase 1 ----

MigrationService::Outcome<void> MigrationService::migrate_projects(const utils::Uuid& organization_id,
                                                                   const Selection& selection,
                                                                   MigrationReport& report) {
  spdlog::info("Phase 1: Migrating projects...");
  auto all = co_await migration_query([this] { return models::Project::find_all(pool_); });
  if (!all) co_return std::unexpected(std::move(all.error()));
  std::erase_if(*all, [&](const models::Project& p) { return !selection.contains(p.id); });
  // Taken after the selection but before moved projects are dropped. Of 10 projects with 4
  // selected and 1 of those moved earlier, total is 4, skipped starts at 1 and 3 go on to the
  // batches.
  report.projects.total = all->size();
  auto to_send = co_await migration_unmoved(pool_, EntityType::project, std::move(*all), report.projects);
  if (!to_send) co_return std::unexpected(std::move(to_send.error()));
  // The lambda is no coroutine itself: it passes the batch into the member's by-value parameter
  // and returns that awaitable. Its captured references stay valid because this frame is suspended
  // until all batches are done.
  co_return co_await migration_batches(*to_send, [&](std::vector<models::Project> batch) {
    return migrate_project_batch(organization_id, std::move(batch), report);
  });
}

MigrationService::Outcome<void> MigrationService::migrate_project_batch(const utils::Uuid& organization_id,
                                                                        std::vector<models::Project> batch,
                                                                        MigrationReport& report) {
  if (auto up = co_await migration_upsert_all(pool_, EntityType::project, batch); !up)
    co_return std::unexpected(std::move(up.error()));
  MigrationItems<rr::MigrateProjectRequest> items;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // The colour index starts again at 0 with each batch, so the first project of every batch gets
    // "217 70% 50%". Projects moved earlier are already gone from the list and take up no
    // position.
    items.items.push_back({organization_id, batch[i].name, generate_hsl_color(i), batch[i].created_at});
    items.local_ids.push_back(batch[i].id);
  }
  // Besides the state row, the project's own row gets the remote id. As a coroutine, this lambda
  // reads `this` through its closure object, which must therefore outlive the call; migration_send
  // keeps it as a by-value parameter and awaits each call at once.
  auto set_remote = [this](const utils::Uuid& local_id,
                           const utils::Uuid& remote_id) -> awaitable<std::expected<void, MigrationError>> {
    co_return co_await migration_query(
        [&] { return models::Project::set_remote_project_id(pool_, local_id, remote_id); });
  };
  co_return co_await migration_send(
      pool_, EntityType::project, std::move(items),
      [this](auto request) { return client_->bulk_migrate_projects(std::move(request)); }, set_remote,
      report.projects);
}

// ---- Phase 2 ----

MigrationService::Outcome<void> MigrationService::migrate_tasks(const Selection& selection, MigrationReport& report) {
  spdlog::info("Phase 2: Migrating tasks to issues...");
  auto all = co_await migration_query([this] { return models::Task::find_all(pool_); });
  if (!all) co_return std::unexpected(std::move(all.error()));
  // Tasks carry their project's id, so the selection can be applied directly, without the lookups
  // the next two phases need.
  std::erase_if(*all, [&](const models::Task& t) { return !selection.contains(t.project_id); });
  report.tasks.total = all->size();
  auto to_send = co_await migration_unmoved(pool_, EntityType::task, std::move(*all), report.tasks);
  if (!to_send) co_return std::unexpected(std::move(to_send.error()));
  co_return co_await migration_batches(
      *to_send, [&](std::vector<models::Task> batch) { return migrate_task_batch(std::move(batch), report); });
}

MigrationService::Outcome<void> MigrationService::migrate_task_batch(std::vector<models::Task> batch,
                                                                     MigrationReport& report) {
  if (auto up = co_await migration_upsert_all(pool_, EntityType::task, batch); !up)
    co_return std::unexpected(std::move(up.error()));
  MigrationItems<rr::MigrateIssueRequest> items;
  for (const auto& task : batch) {
    // Asks the state table and not this run's results, so a project moved by an earlier run is
    // found too. An absent id is no error here: it leads to a skip, for instance when the reply to
    // the project batch held too few ids.
    auto project = co_await migration_query(
        [&] { return MigrationState::get_remote_id(pool_, EntityType::project, task.project_id); });
    if (!project) co_return std::unexpected(std::move(project.error()));
    if (!*project) {
      auto skipped = co_await migration_skip(pool_, EntityType::task, task.id,
                                             fmt::format("Project {} not migrated", task.project_id.to_string()),
                                             "task", report, report.tasks);
      if (!skipped) co_return std::unexpected(std::move(skipped.error()));
      continue;
    }
    // Only the title is cut to the limit; the description goes along whole.
    items.items.push_back({**project, map_task_status(task.status),
                           std::string(utils::first_characters(task.title, kMigrationTitleLimit)), task.description,
                           task.created_at});
    items.local_ids.push_back(task.id);
  }
  co_return co_await migration_send(
      pool_, EntityType::task, std::move(items),
      [this](auto request) { return client_->bulk_migrate_issues(std::move(request)); }, migration_no_extra,
      report.tasks);
}

// ---- Phase 3 ----

MigrationService::Outcome<void> MigrationService::migrate_pr_merges(const Selection& selection,
                                                                    MigrationReport& report) {
  spdlog::info("Phase 3: Migrating PR merges to pull requests...");
  auto all = co_await migration_query([this] { return models::Merge::find_all_pr(pool_); });
  if (!all) co_return std::unexpected(std::move(all.error()));
  std::vector<models::PrMerge> retained;
  // A PR merge does not name its project, so the way there leads over its workspace and that
  // workspace's task. A merge whose workspace or task is gone, or whose project is not selected,
  // is dropped silently: it enters neither the total nor the warnings.
  for (auto& merge : *all) {
    auto workspace =
        co_await migration_query([&] { return models::Workspace::find_by_id(pool_, merge.workspace_id); });
    if (!workspace) co_return std::unexpected(std::move(workspace.error()));
    if (!*workspace) continue;
    auto task = co_await migration_query([&] { return models::Task::find_by_id(pool_, (*workspace)->task_id); });
    if (!task) co_return std::unexpected(std::move(task.error()));
    if (*task && selection.contains((*task)->project_id)) retained.push_back(std::move(merge));
  }
  report.pr_merges.total = retained.size();
  auto to_send = co_await migration_unmoved(pool_, EntityType::prmerge, std::move(retained), report.pr_merges);
  if (!to_send) co_return std::unexpected(std::move(to_send.error()));
  co_return co_await migration_batches(
      *to_send, [&](std::vector<models::PrMerge> batch) { return migrate_pr_merge_batch(std::move(batch), report); });
}

MigrationService::Outcome<void> MigrationService::migrate_pr_merge_batch(std::vector<models::PrMerge> batch,
                                                                         MigrationReport& report) {
  if (auto up = co_await migration_upsert_all(pool_, EntityType::prmerge, batch); !up)
    co_return std::unexpected(std::move(up.error()));
  MigrationItems<rr::MigratePullRequestRequest> items;
  for (const auto& merge : batch) {
    // The listing kept only the merges, so the workspace is read again. Should it have disappeared
    // since, `issue` stays empty and the merge is skipped with a warning instead of ending the
    // run.
    auto workspace =
        co_await migration_query([&] { return models::Workspace::find_by_id(pool_, merge.workspace_id); });
    if (!workspace) co_return std::unexpected(std::move(workspace.error()));
    // Stays empty both when the workspace is gone and when its task has no remote id; the two
    // cases share one reason text.
    std::optional<utils::Uuid> issue;
    if (*workspace) {
      auto found = co_await migration_query(
          [&] { return MigrationState::get_remote_id(pool_, EntityType::task, (*workspace)->task_id); });
      if (!found) co_return std::unexpected(std::move(found.error()));
      issue = *found;
    }
    const auto number = merge.pr_info.number;
    // The service's number is 32 bits; its low bits would name another pull request.
    const bool fits = number >= std::numeric_limits<std::int32_t>::min() &&
                      number <= std::numeric_limits<std::int32_t>::max();
    // 2147483647 still passes and 2147483648 is skipped; cut to 32 bits, 4294967297 would turn
    // into 1. When both conditions fail, the missing issue is the reason given.
    if (!issue || !fits) {
      const std::string reason =
          !issue ? fmt::format("Cannot resolve issue for PR merge {} (workspace: {})", merge.id.to_string(),
                               merge.workspace_id.to_string())
                 : fmt::format("PR number {} out of range", number);
      auto skipped = co_await migration_skip(pool_, EntityType::prmerge, merge.id, reason, "PR", report,
                                             report.pr_merges);
      if (!skipped) co_return std::unexpected(std::move(skipped.error()));
      continue;
    }
    // The cast keeps the value, since numbers outside the 32-bit range have left the loop above.
    // `*issue` is set for the same reason.
    items.items.push_back({merge.pr_info.url, static_cast<std::int32_t>(number), map_merge_status(merge.pr_info.status),
                           merge.pr_info.merged_at, merge.pr_info.merge_commit_sha, merge.target_branch_name,
                           *issue});
    items.local_ids.push_back(merge.id);
  }
  co_return co_await migration_send(
      pool_, EntityType::prmerge, std::move(items),
      [this](auto request) { return client_->bulk_migrate_pull_requests(std::move(request)); }, migration_no_extra,
      report.pr_merges);
}

// ---- Phase 4 ----

MigrationService::Outcome<void> MigrationService::migrate_workspaces(const Selection& selection,
                                                                     MigrationReport& report) {
  spdlog::info("Phase 4: Migrating workspaces...");
  // Called without migration_query so that a failed listing becomes a WorkspaceList error carrying
  // its text, where the helper would report it as Database.
  auto all = co_await utils::run_blocking([this] { return models::Workspace::fetch_all(pool_, std::nullopt); });
  if (!all) co_return std::unexpected(MigrationError::workspace_list(all.error().to_string()));
  std::vector<models::Workspace> retained;
  for (auto& workspace : *all) {
    auto task = co_await migration_query([&] { return models::Task::find_by_id(pool_, workspace.task_id); });
    if (!task) co_return std::unexpected(std::move(task.error()));
    // A workspace without a task cannot be tied to a selected project, so it is left out before
    // counting, as with PR merges. Only workspaces kept here are moved out of the list.
    if (*task && selection.contains((*task)->project_id)) retained.push_back(std::move(workspace));
  }
  report.workspaces.total = retained.size();
  auto to_send = co_await migration_unmoved(pool_, EntityType::workspace, std::move(retained), report.workspaces);
  if (!to_send) co_return std::unexpected(std::move(to_send.error()));
  co_return co_await migration_batches(*to_send, [&](std::vector<models::Workspace> batch) {
    return migrate_workspace_batch(std::move(batch), report);
  });
}

MigrationService::Outcome<void> MigrationService::migrate_workspace_batch(
    std::vector<models::Workspace> batch, MigrationReport& report) {
  if (auto up = co_await migration_upsert_all(pool_, EntityType::workspace, batch); !up)
    co_return std::unexpected(std::move(up.error()));
  MigrationItems<rr::MigrateWorkspaceRequest> items;
  for (const auto& workspace : batch) {
    // The checks run in the order task, project, issue, and the first to fail sets the reason. An
    // empty reason at the end therefore means that both `project` and `issue` hold a value.
    std::optional<std::string> reason;
    std::optional<utils::Uuid> project;
    std::optional<utils::Uuid> issue;
    auto task = co_await migration_query([&] { return models::Task::find_by_id(pool_, workspace.task_id); });
    if (!task) co_return std::unexpected(std::move(task.error()));
    // The task existed when the phase made its list, but it is read again for each batch and may
    // have been deleted in between.
    if (!*task) {
      reason = fmt::format("Task {} not found for workspace", workspace.task_id.to_string());
    } else {
      auto found = co_await migration_query(
          [&] { return MigrationState::get_remote_id(pool_, EntityType::project, (*task)->project_id); });
      if (!found) co_return std::unexpected(std::move(found.error()));
      project = *found;
      if (!project) reason = fmt::format("Project {} not migrated", (*task)->project_id.to_string());
    }
    // Besides saving a needless query, this guards `(*task)->id`: with no task found, a reason is
    // already set and the dereference is never reached.
    if (!reason) {
      auto found =
          co_await migration_query([&] { return MigrationState::get_remote_id(pool_, EntityType::task, (*task)->id); });
      if (!found) co_return std::unexpected(std::move(found.error()));
      issue = *found;
      if (!issue) reason = fmt::format("Task {} not migrated", (*task)->id.to_string());
    }
    if (reason) {
      auto skipped = co_await migration_skip(pool_, EntityType::workspace, workspace.id, *reason, "workspace", report,
                                             report.workspaces);
      if (!skipped) co_return std::unexpected(std::move(skipped.error()));
      continue;
    }
    // `*project` relies on the skip above having removed the workspaces without one. Unlike the
    // items of the other phases, this one also carries the local id itself.
    items.items.push_back({*project, issue, workspace.id, workspace.archived, workspace.created_at});
    items.local_ids.push_back(workspace.id);
  }
  co_return co_await migration_send(
      pool_, EntityType::workspace, std::move(items),
      [this](auto request) { return client_->bulk_migrate_workspaces(std::move(request)); }, migration_no_extra,
      report.workspaces);
}

}  // namespace zq::services::migration
