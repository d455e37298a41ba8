/*
 * Turns a user's message into the next agent action of a session, in two steps that the caller
 * runs in order. The first compares the requested agent with the one the session is bound to, and
 * binds a session that has none yet. The second looks up the conversation to resume and builds the
 * request, with the repositories' clean-up as the action after it. The second step does not
 * compare agents itself, so a mismatch goes unnoticed if the first is left out. Database errors
 * are handed back as ContainerError, except in the overflow lookup, which falls back to the full
 * history.
 */
#include "services/attempts/container/follow_up.h"

#include <spdlog/spdlog.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process.h"
#include "db/models/workspace_repo.h"
#include "services/attempts/container/container_service.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;

// The agent of the session's newest live agent run, else the session's own; none when neither says.
ContainerResult<std::optional<std::string>> follow_up_expected_executor(const db::Pool& pool,
                                                                        const db::models::Session& session) {
  // A recorded run outranks the session's own field, which is consulted only if no such run is
  // found. An empty optional is a valid answer and means that any agent may be used.
  auto latest = ExecutionProcess::find_latest_by_session_and_run_reason(pool, session.id,
                                                                        ExecutionProcessRunReason::codingagent);
  if (!latest) return std::unexpected(ContainerError(std::move(latest.error())));
  if (!*latest) return session.executor;
  auto action = (*latest)->get_executor_action();
  if (!action) return std::unexpected(ContainerError::other(std::move(action.error())));
  return std::visit(
      [](const auto& request) -> ContainerResult<std::optional<std::string>> {
        using R = std::decay_t<decltype(request)>;
        // Script requests carry no executor profile, so the choice has to be made at compile time:
        // the other branch would not compile for them. A script stored under an agent run is
        // reported as an error.
        if constexpr (std::is_same_v<R, executors::ScriptRequest>)
          return std::unexpected(ContainerError::other("Couldn't find profile from initial request"));
        else
          return std::string(executors::to_string(request.executor_profile_id.executor));
      },
      static_cast<const executors::ExecutorActionType::variant&>((*action)->typ));
}

// The resume point's message when the newest live agent run ended in a
// context overflow; a failing lookup means no truncation.
std::optional<std::string> message_after_overflow(const db::Pool& pool, const utils::Uuid& session_id,
                                                  const db::models::CodingAgentResumeInfo& resume) {
  // The newest run alone decides. An overflow further back, followed by a run that ended
  // otherwise, no longer cuts the history.
  auto latest =
      ExecutionProcess::find_latest_by_session_and_run_reason(pool, session_id, ExecutionProcessRunReason::codingagent);
  if (!latest || !*latest || (*latest)->error_type != "contextOverflow") return std::nullopt;
  spdlog::info("Previous execution had contextOverflow for session {}, truncating history", session_id.to_string());
  return resume.message_id;
}

}  // namespace

std::optional<std::string> agent_working_dir(const db::models::Workspace& workspace) {
  // An empty string is treated like an unset value, so the requests built below carry either a
  // real directory or none.
  if (workspace.agent_working_dir && !workspace.agent_working_dir->empty()) return workspace.agent_working_dir;
  return std::nullopt;
}

ContainerResult<void> check_and_record_follow_up_executor(const db::Pool& pool, db::models::Session& session,
                                                          const executors::ExecutorProfileId& requested) {
  const std::string name(executors::to_string(requested.executor));
  auto expected = follow_up_expected_executor(pool, session);
  if (!expected) return std::unexpected(std::move(expected.error()));
  // The first test asks whether an agent is expected at all, the second compares names. If "DROID"
  // is expected and another agent is requested, the error carries both names; with nothing
  // expected, every agent passes.
  if (*expected && **expected != name)
    return std::unexpected(
        ContainerError(db::models::SessionError(db::models::SessionError::ExecutorMismatch{**expected, name})));
  // A session that already names an agent is never overwritten here.
  if (session.executor) return {};
  // The database is written before the caller's copy, so a failed update leaves `session` as it
  // was.
  if (auto stored = db::models::Session::update_executor(pool, session.id, name); !stored)
    return std::unexpected(ContainerError(std::move(stored.error())));
  session.executor = name;
  return {};
}

ContainerResult<executors::ExecutorAction> build_follow_up_action(const db::Pool& pool,
                                                                  const db::models::Session& session,
                                                                  const db::models::Workspace& workspace,
                                                                  std::string prompt,
                                                                  const executors::ExecutorProfileId& profile,
                                                                  FollowUpTruncation truncation) {
  auto resume = db::models::CodingAgentTurn::find_latest_agent_session_id(pool, session.id);
  if (!resume) return std::unexpected(ContainerError(std::move(resume.error())));
  auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
  if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));

  // Stays empty unless there is a conversation to resume, so either truncation mode has no effect
  // on a first run.
  std::optional<std::string> reset_to;
  if (*resume && truncation == FollowUpTruncation::to_resume_point) reset_to = (*resume)->message_id;
  if (*resume && truncation == FollowUpTruncation::after_context_overflow)
    reset_to = message_after_overflow(pool, session.id, **resume);
  auto working_dir = agent_working_dir(workspace);
  // Both arms are converted to the same type, as the conditional operator needs. Only one arm is
  // evaluated, so `prompt` is moved from just once.
  executors::ExecutorActionType request =
      *resume ? executors::ExecutorActionType(executors::CodingAgentFollowUpRequest{
                    std::move(prompt), (*resume)->session_id, std::move(reset_to), profile, std::move(working_dir)})
              : executors::ExecutorActionType(
                    executors::CodingAgentInitialRequest{std::move(prompt), profile, std::move(working_dir)});
  // Without any clean-up to run, the next action is a null pointer and the chain ends with the
  // agent run.
  auto cleanup = ContainerService::cleanup_actions_for_repos(*repos);
  return executors::ExecutorAction(std::move(request),
                                   cleanup ? std::make_unique<executors::ExecutorAction>(std::move(*cleanup)) : nullptr);
}

}  // namespace zq::services::container
