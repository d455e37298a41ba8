// The end of a chain: the follow-up the user queued meanwhile becomes the
// session's next agent run, or the task's work is finalized.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/scratch.h"
#include "db/models/session.h"
#include "db/models/workspace_repo.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/local_container_service.h"
#include "utils/runtime.h"

namespace zq::local_deployment {

namespace {

using db::models::ExecutionContext;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using services::container::ContainerError;
using services::container::ContainerResult;

// The agent that the session's latest agent run used, else the session's own; none when neither says.
ContainerResult<std::optional<std::string>> expected_executor(const db::Pool& pool, const ExecutionContext& context) {
  auto latest = ExecutionProcess::find_latest_by_session_and_run_reason(pool, context.session.id,
                                                                        ExecutionProcessRunReason::codingagent);
  if (!latest) return std::unexpected(ContainerError(std::move(latest.error())));
  if (!*latest) return context.session.executor;
  auto action = (*latest)->get_executor_action();
  if (!action) return std::unexpected(ContainerError::other(std::move(action.error())));
  return std::visit(
      [](const auto& request) -> ContainerResult<std::optional<std::string>> {
        using R = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<R, executors::ScriptRequest>)
          return std::unexpected(ContainerError::other("Couldn't find profile from initial request"));
        else
          return std::string(executors::to_string(request.executor_profile_id.executor));
      },
      static_cast<const executors::ExecutorActionType::variant&>((*action)->typ));
}

std::string_view ended_status_name(ExecutionProcessStatus status) {
  return status == ExecutionProcessStatus::killed ? "Killed" : "Failed";
}

}  // namespace

boost::asio::awaitable<void> finalize_decision(LocalContainerService& service, ExecutionContext context,
                                               ChainStep chain) {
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
  if (status != ExecutionProcessStatus::running && status != ExecutionProcessStatus::completed) {
    spdlog::info("Discarding queued message for session {} due to execution status {}", session_id.to_string(),
                 ended_status_name(status));
    auto finalizing = service.finalize_task(std::move(context));
    co_await std::move(finalizing);
    co_return;
  }

  spdlog::info("Found queued message for session {}, starting follow-up execution", session_id.to_string());
  const auto& pool = service.db().pool();
  auto deleting = utils::run_blocking(
      [&] { return db::models::Scratch::delete_(pool, session_id, db::models::ScratchType::DRAFT_FOLLOW_UP); });
  if (auto deleted = co_await std::move(deleting); !deleted)
    spdlog::warn("Failed to delete scratch after consuming queued message: {}", deleted.error().to_string());

  auto starting = start_queued_follow_up(service, context, std::move(queued->data));
  if (auto started = co_await std::move(starting); !started) {
    spdlog::error("Failed to start queued follow-up: {}", started.error().to_string());
    auto finalizing = service.finalize_task(std::move(context));
    co_await std::move(finalizing);
  }
}

boost::asio::awaitable<ContainerResult<ExecutionProcess>> start_queued_follow_up(LocalContainerService& service,
                                                                                ExecutionContext context,
                                                                                db::models::DraftFollowUpData data) {
  const auto& pool = service.db().pool();
  const std::string requested(executors::to_string(data.executor_profile_id.executor));
  struct Prepared {
    std::optional<db::models::CodingAgentResumeInfo> resume;
    std::vector<db::models::Repo> repos;
  };
  auto preparing = utils::run_blocking([&]() -> ContainerResult<Prepared> {
    auto expected = expected_executor(pool, context);
    if (!expected) return std::unexpected(std::move(expected.error()));
    if (*expected && **expected != requested)
      return std::unexpected(ContainerError(db::models::SessionError(db::models::SessionError::ExecutorMismatch{**expected, requested})));
    if (!context.session.executor) {
      if (auto stored = db::models::Session::update_executor(pool, context.session.id, requested); !stored)
        return std::unexpected(ContainerError(std::move(stored.error())));
      context.session.executor = requested;
    }
    auto resume = db::models::CodingAgentTurn::find_latest_agent_session_id(pool, context.session.id);
    if (!resume) return std::unexpected(ContainerError(std::move(resume.error())));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, context.workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    return Prepared{std::move(*resume), std::move(*repos)};
  });
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));

  std::optional<std::string> working_dir;
  if (context.workspace.agent_working_dir && !context.workspace.agent_working_dir->empty())
    working_dir = context.workspace.agent_working_dir;
  std::string prompt = build_follow_up_prompt(data.message, data.image_ids);
  executors::ExecutorActionType request =
      prepared->resume
          ? executors::ExecutorActionType(executors::CodingAgentFollowUpRequest{
                std::move(prompt), prepared->resume->session_id, std::nullopt, data.executor_profile_id, working_dir})
          : executors::ExecutorActionType(
                executors::CodingAgentInitialRequest{std::move(prompt), data.executor_profile_id, working_dir});
  auto cleanup = services::container::ContainerService::cleanup_actions_for_repos(prepared->repos);
  executors::ExecutorAction action(std::move(request),
                                   cleanup ? std::make_unique<executors::ExecutorAction>(std::move(*cleanup)) : nullptr);

  auto starting = service.start_execution(std::move(context.workspace), std::move(context.session), std::move(action),
                                          ExecutionProcessRunReason::codingagent);
  co_return co_await std::move(starting);
}

std::string build_follow_up_prompt(std::string_view message, const std::optional<std::vector<std::string>>& image_ids) {
  std::string prompt(message);
  if (!image_ids || image_ids->empty()) return prompt;
  return prompt + "\n\n<attached_image_ids>\n" + nlohmann::json(*image_ids).dump() + "\n</attached_image_ids>";
}

}  // namespace zq::local_deployment
