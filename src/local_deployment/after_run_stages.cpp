/*
 * Runs the stages in order, each awaited to its end before the next begins, since the commit
 * stage's ChainStep decides what the finalize step does. A failed summary is only logged and the
 * later stages still run. Without a context everything but the recording of the heads is passed
 * over.
 */
#include "local_deployment/after_run_stages.h"

#include <spdlog/spdlog.h>

#include "local_deployment/local_container_service.h"

namespace zq::local_deployment {

boost::asio::awaitable<void> AfterRunStages::run(LocalContainerService& service, utils::Uuid execution_process_id,
                                                 RunOutcome outcome,
                                                 std::optional<db::models::ExecutionContext> context) {
  if (context) {
    report_end_of_run(service, execution_process_id, outcome, *context);

    auto summarizing = update_executor_session_summary(service, execution_process_id);
    if (auto kept = co_await std::move(summarizing); !kept)
      spdlog::warn("Failed to update executor session summary: {}", kept.error().to_string());

    auto advancing = commit_and_advance(service, *context, outcome.exit_code);
    const ChainStep chain = co_await std::move(advancing);
    // The one finalize decision of the run, also when the commit stage ended the chain.
    auto deciding = finalize_decision(service, *context, chain);
    co_await std::move(deciding);

    auto reporting = report_attempt(service, *context);
    co_await std::move(reporting);
  }
  // Comes after the commit stage, so a commit made there is part of the recorded heads.
  auto recording = service.record_after_head_commits(execution_process_id);
  co_await std::move(recording);
}

}  // namespace zq::local_deployment
