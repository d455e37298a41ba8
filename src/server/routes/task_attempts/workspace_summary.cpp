// The summary line of every active or every archived workspace in one reply:
// one query per kind of information for all workspaces, and the diff
// statistics of all workspaces computed together.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process.h"
#include "db/models/merge.h"
#include "db/models/workspace.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/approvals/approvals.h"
#include "services/attempts/container/container_service.h"
#include "services/live/diff_stream/diff_stats.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;
using services::diff_stream::DiffStats;

// One line of the reply. An empty optional means there is nothing to tell, such as no process yet
// or no statistics, which a client can tell apart from a count of 0.
struct WorkspaceSummary {
  utils::Uuid workspace_id;
  std::optional<utils::Uuid> latest_session_id;
  bool has_pending_approval = false;
  std::optional<std::uint64_t> files_changed;
  std::optional<std::uint64_t> lines_added;
  std::optional<std::uint64_t> lines_removed;
  std::optional<utils::Timestamp> latest_process_completed_at;
  std::optional<ExecutionProcessStatus> latest_process_status;
  bool has_running_dev_server = false;
  bool has_unseen_turns = false;
  std::optional<MergeStatus> pr_status;
};
// Reflection sees only the members named here, so a new field must be added to this list as well.
BOOST_DESCRIBE_STRUCT(WorkspaceSummary, (),
                      (workspace_id, latest_session_id, has_pending_approval, files_changed, lines_added,
                       lines_removed, latest_process_completed_at, latest_process_status, has_running_dev_server,
                       has_unseen_turns, pr_status))

struct WorkspaceSummaryResponse {
  std::vector<WorkspaceSummary> summaries;
};
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryResponse, (), (summaries))

namespace {

// Everything the summaries read from the database, for the workspaces whose
// archived flag is the request's.
struct SummaryRecords {
  std::vector<Workspace> workspaces;  // latest update first
  // This map and the collections below are keyed by workspace id; a workspace without an entry has
  // no such process, turn or pull request.
  std::map<utils::Uuid, LatestProcessInfo> latest;
  std::set<utils::Uuid> dev_servers;
  std::set<utils::Uuid> unseen;
  std::map<utils::Uuid, MergeStatus> pr_status;
};

// Blocks, so the handler runs it through blocking. The queries take the archived flag instead of a
// list of ids, and their results are matched to the workspaces by id later. The first query that
// fails ends the reading with its error.
std::expected<SummaryRecords, db::DbError> read_summary_records(const db::Pool& pool, bool archived) {
  SummaryRecords r;
  auto listed = Workspace::find_all_with_status(pool, archived, std::nullopt);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // The listed rows are workspaces with status flags added; the cast moves out the Workspace part
  // and leaves the flags behind.
  for (auto& w : *listed) r.workspaces.push_back(std::move(static_cast<Workspace&>(w)));
  // With no workspace there is nothing to look up, which saves the four queries below.
  if (r.workspaces.empty()) return r;

  auto latest = ExecutionProcess::find_latest_for_workspaces(pool, archived);
  if (!latest) return std::unexpected(std::move(latest.error()));
  r.latest = std::move(*latest);
  auto dev = ExecutionProcess::find_workspaces_with_running_dev_servers(pool, archived);
  if (!dev) return std::unexpected(std::move(dev.error()));
  r.dev_servers = std::move(*dev);
  auto unseen = CodingAgentTurn::find_unseen_by_archived(pool, archived);
  if (!unseen) return std::unexpected(std::move(unseen.error()));
  // Copied into a set, since the handler asks once per workspace whether its id is in it.
  r.unseen.insert(unseen->begin(), unseen->end());
  auto prs = Merge::get_latest_pr_status_for_workspaces(pool, archived);
  if (!prs) return std::unexpected(std::move(prs.error()));
  r.pr_status = std::move(*prs);
  return r;
}

// The statistics of every workspace, computed together; in the list's order.
awaitable<std::vector<std::optional<DiffStats>>> all_diff_stats(const AppState& state,
                                                                const std::vector<Workspace>& workspaces) {
  auto ex = co_await boost::asio::this_coro::executor;
  using Op = decltype(boost::asio::co_spawn(
      ex, services::diff_stream::compute_diff_stats(state.db.pool(), state.containers->git(), workspaces.front()),
      boost::asio::deferred));
  // Op only names the type of a deferred co_spawn; decltype evaluates nothing, so front() is not
  // called for it. The operations stored here are started by the group's wait, not by being
  // pushed.
  std::vector<Op> ops;
  ops.reserve(workspaces.size());
  for (const auto& w : workspaces)
    ops.push_back(boost::asio::co_spawn(
        ex, services::diff_stream::compute_diff_stats(state.db.pool(), state.containers->git(), w),
        boost::asio::deferred));
  auto group = boost::asio::experimental::make_parallel_group(std::move(ops));
  // Waiting for all means that one failed computation does not cancel the others.
  auto all = group.async_wait(boost::asio::experimental::wait_for_all(), boost::asio::use_awaitable);
  // The failures and statistics are indexed as the operations were pushed, not as they finished.
  // With three workspaces of which the second throws, failures[1] is set and stats[1] is emptied,
  // while entries 0 and 2 keep their place.
  auto [order, failures, stats] = co_await std::move(all);
  // A computation that threw counts as one that gave nothing.
  for (std::size_t i = 0; i < stats.size(); ++i)
    if (failures[i]) stats[i].reset();
  co_return std::move(stats);
}

}  // namespace

// Reads the records, asks for pending approvals, computes the statistics and then joins them all
// into one line per workspace. A database error fails the whole reply, whereas missing statistics
// only leave their fields empty.
awaitable<http::Response> get_workspace_summaries(const AppState& state, http::Request& req) {
  auto body = http::json_body<WorkspaceSummaryRequest>(req);
  if (!body) co_return std::move(body.error());
  const bool archived = body->archived;
  auto reading = blocking([&] { return read_summary_records(state.db.pool(), archived); });
  auto records = co_await std::move(reading);
  if (!records) co_return ApiError(std::move(records.error())).into_response();
  // Ends here with an empty list, so the steps below can count on at least one workspace.
  if (records->workspaces.empty()) co_return ok(WorkspaceSummaryResponse{});

  // Stays empty without an approvals service, and has_pending_approval is then false throughout.
  std::set<utils::Uuid> pending;
  if (state.approvals) {
    std::vector<utils::Uuid> running;
    // Only the latest process of a workspace is considered, and only while it runs; an approval
    // awaited by an older process does not show in the summary.
    for (const auto& [id, run] : records->latest)
      if (run.status == ExecutionProcessStatus::running) running.push_back(run.execution_process_id);
    pending = state.approvals->get_pending_execution_process_ids(running);
  }

  // The computation refers to the list inside records, which must stay unchanged until the wait is
  // over.
  auto computing = all_diff_stats(state, records->workspaces);
  auto stats = co_await std::move(computing);

  WorkspaceSummaryResponse reply;
  reply.summaries.reserve(records->workspaces.size());
  // The index ties stats[i] to workspaces[i]; everything else is found by id.
  for (std::size_t i = 0; i < records->workspaces.size(); ++i) {
    const auto& id = records->workspaces[i].id;
    WorkspaceSummary s;
    s.workspace_id = id;
    // A workspace that has never run a process keeps the defaults for these four fields.
    if (auto latest = records->latest.find(id); latest != records->latest.end()) {
      const auto& run = latest->second;
      s.latest_session_id = run.session_id;
      s.has_pending_approval = pending.contains(run.execution_process_id);
      s.latest_process_completed_at = run.completed_at;
      s.latest_process_status = run.status;
    }
    // Without statistics the three counts stay empty and are not reported as 0, which would claim
    // that nothing changed.
    if (stats[i]) {
      s.files_changed = stats[i]->files_changed;
      s.lines_added = stats[i]->lines_added;
      s.lines_removed = stats[i]->lines_removed;
    }
    s.has_running_dev_server = records->dev_servers.contains(id);
    s.has_unseen_turns = records->unseen.contains(id);
    if (auto pr = records->pr_status.find(id); pr != records->pr_status.end()) s.pr_status = pr->second;
    reply.summaries.push_back(std::move(s));
  }
  co_return ok(std::move(reply));
}

}  // namespace zq::server::routes::task_attempts
