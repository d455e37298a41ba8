// The end of a chain: the follow-up the user queued meanwhile becomes the
// session's next agent run, or the task's work is finalized.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/scratch.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/local_container_service.h"
#include "services/attempts/container/follow_up.h"
#include "utils/async/runtime.h"

namespace zq::local_deployment {

namespace {

using db::models::ExecutionContext;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using services::container::ContainerResult;

// Called only for a status that is neither running nor completed, so everything except killed
// reads as "Failed".
std::string_view ended_status_name(ExecutionProcessStatus status) {
  return status == ExecutionProcessStatus::killed ? "Killed" : "Failed";
}

}  // namespace

// Takes one of three ways: it leaves the queue alone and returns, finalizes the task, or starts
// the queued follow-up. Finalizing is also the way out when the follow-up can't be started, so a
// failed start doesn't leave the task open.
boost::asio::awaitable<void> finalize_decision(LocalContainerService& service, ExecutionContext context,
                                               ChainStep chain) {
  // Returns before the queue is touched, so a message stays queued while the chain still has work
  // to do. A chain that ended skips the should_finalize() question.
  if (chain == ChainStep::went_on && !services::container::ContainerService::should_finalize(context)) co_return;

  const auto session_id = context.session.id;
  // Out of the queue from here on, whatever follows.
  auto queued = service.queued_message_service().take_queued(session_id);
  if (!queued) {
    auto finalizing = service.finalize_task(std::move(context));
    co_await std::move(finalizing);
    co_return;
  }

  const auto status = context.execution_process.status;
  // The message has already left the queue, so after a failed or killed run it is dropped for good
  // and not kept for a later one.
  if (status != ExecutionProcessStatus::running && status != ExecutionProcessStatus::completed) {
    spdlog::info("Discarding queued message for session {} due to execution status {}", session_id.to_string(),
                 ended_status_name(status));
    auto finalizing = service.finalize_task(std::move(context));
    co_await std::move(finalizing);
    co_return;
  }

  spdlog::info("Found queued message for session {}, starting follow-up execution", session_id.to_string());
  const auto& pool = service.db().pool();
  // The lambda holds references to locals of this coroutine. They stay valid because the coroutine
  // awaits the result before it goes on.
  auto deleting = utils::run_blocking(
      [&] { return db::models::Scratch::delete_(pool, session_id, db::models::ScratchType::DRAFT_FOLLOW_UP); });
  // A draft that can't be deleted is only logged; the follow-up is started all the same.
  if (auto deleted = co_await std::move(deleting); !deleted)
    spdlog::warn("Failed to delete scratch after consuming queued message: {}", deleted.error().to_string());

  // The context is copied here, not moved, because the failure branch still needs it for
  // finalize_task().
  auto starting = start_queued_follow_up(service, context, std::move(queued->data));
  if (auto started = co_await std::move(starting); !started) {
    spdlog::error("Failed to start queued follow-up: {}", started.error().to_string());
    auto finalizing = service.finalize_task(std::move(context));
    co_await std::move(finalizing);
  }
}

// Prepares the action on the blocking pool, then starts it as a coding agent run. An error from
// either step goes back to the caller, which does the finalizing.
boost::asio::awaitable<ContainerResult<ExecutionProcess>> start_queued_follow_up(LocalContainerService& service,
                                                                                ExecutionContext context,
                                                                                db::models::DraftFollowUpData data) {
  const auto& pool = service.db().pool();
  auto preparing = utils::run_blocking([&]() -> ContainerResult<executors::ExecutorAction> {
    using namespace services::container;
    // Comes before the action is built, so a profile that fails the check ends the call with
    // nothing started.
    if (auto checked = check_and_record_follow_up_executor(pool, context.session, data.executor_profile_id); !checked)
      return std::unexpected(std::move(checked.error()));
    return build_follow_up_action(pool, context.session, context.workspace,
                                  build_follow_up_prompt(data.message, data.image_ids), data.executor_profile_id,
                                  FollowUpTruncation::none);
  });
  auto action = co_await std::move(preparing);
  if (!action) co_return std::unexpected(std::move(action.error()));
  // The parts of the context can be moved out only now: the lambda above refers to them, and it
  // has finished.
  auto starting = service.start_execution(std::move(context.workspace), std::move(context.session), std::move(*action),
                                          ExecutionProcessRunReason::codingagent);
  co_return co_await std::move(starting);
}

// Without ids the message is returned unchanged. Otherwise a block is appended after an empty
// line, with the ids as compact JSON on a single line: ids a and b give ["a","b"].
std::string build_follow_up_prompt(std::string_view message, const std::optional<std::vector<std::string>>& image_ids) {
  std::string prompt(message);
  if (!image_ids || image_ids->empty()) return prompt;
  return prompt + "\n\n<attached_image_ids>\n" + nlohmann::json(*image_ids).dump() + "\n</attached_image_ids>";
}

}  // namespace zq::local_deployment
