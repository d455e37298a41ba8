// A finished agent run told to product analytics and mirrored to the shared API.
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "db/models/workspace.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/local_container_service.h"
#include "services/live/diff_stream/diff_stats.h"
#include "services/remote/remote_client/workspace_sync.h"
#include "utils/async/runtime.h"

namespace zq::local_deployment {

// Analytics and the sync are independent: with analytics off the sync still goes ahead, and
// without a client the event has already been tracked. `context` is held by reference and read
// again after the awaits, so the caller must keep it alive until this has finished.
boost::asio::awaitable<void> report_attempt(LocalContainerService& service, const db::models::ExecutionContext& context) {
  const auto& process = context.execution_process;
  if (process.run_reason != db::models::ExecutionProcessRunReason::codingagent) co_return;

  const bool allowed = service.config().read([](const services::config::Config& c) { return c.analytics_enabled; });
  // A run without an exit code reports it as null rather than leaving the key out.
  if (const auto* analytics = service.analytics(); allowed && analytics) {
    // As stored after the completion: a run a stop recorded killed is no success.
    const nlohmann::ordered_json properties{
        {"task_id", context.task.id.to_string()},
        {"project_id", context.project.id.to_string()},
        {"workspace_id", context.workspace.id.to_string()},
        {"session_id", context.session.id.to_string()},
        {"execution_success", process.status == db::models::ExecutionProcessStatus::completed},
        {"exit_code", process.exit_code ? nlohmann::ordered_json(*process.exit_code) : nlohmann::ordered_json(nullptr)}};
    analytics->service.track_event(analytics->user_id, "task_attempt_finished", &properties);
  }

  const auto& client = service.remote_client();
  if (!client) co_return;
  const auto& pool = service.db().pool();
  auto computing = services::diff_stream::compute_diff_stats(pool, service.git(), context.workspace);
  auto stats = co_await std::move(computing);
  // The query blocks, so it is handed to run_blocking instead of holding up the coroutine's
  // thread. The captured references stay valid because this frame waits for the result.
  auto loading = utils::run_blocking([&] { return db::models::Workspace::find_by_id_with_status(pool, context.workspace.id); });
  auto loaded = co_await std::move(loading);
  std::optional<std::string> name;
  // A failed query or a vanished workspace leaves the name empty, and the sync is started all the
  // same.
  if (loaded && *loaded) name = (*loaded)->name;
  // The service's own: its end stops and awaits the sync.
  const auto ex = co_await boost::asio::this_coro::executor;
  // Only the sync itself is detached; the stats and the name are worked out first and moved into
  // it, so the exit monitor waits for those but not for the remote call.
  service.tasks().spawn(ex,
                        services::remote_client::sync_workspace_to_remote(client, context.workspace.id, std::move(name),
                                                                          context.workspace.archived, std::move(stats)),
                        "workspace sync");
}

}  // namespace zq::local_deployment
