/*
 * Starts an agent run that rewrites the title and description of a pull request just opened. The
 * trigger fills in the prompt, finds or creates the workspace's session, and takes the profile and
 * conversation from that session's latest agent run. It then asks the container service to start
 * the run. Database reads and writes go through blocking(), one after the other, since each needs
 * the result of the one before. A session without an agent run ends the chain early, as a success.
 */
#include "server/routes/task_attempts/pr_description.h"

#include <spdlog/spdlog.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "server/routes/handler.h"
#include "services/attempts/container/container_service.h"

#ifndef ZQ_PRODUCT_SITE
#error "ZQ_PRODUCT_SITE (the product's web site) is set by the build"
#endif

namespace zq::server::routes::task_attempts {

using namespace db::models;

// Used when the config sets no prompt of its own; a configured one replaces it whole. The two
// placeholders are filled by pr_description_prompt, so "#{pr_number}" becomes "#42" for number 42.
// ZQ_PRODUCT_SITE must be a string literal, as it is joined to its neighbours at compile time.
const std::string_view DEFAULT_PR_DESCRIPTION_PROMPT =
    "Update the PR that was just created with a better title and description.\n"
    "The PR number is #{pr_number} and the URL is {pr_url}.\n"
    "\n"
    "Analyze the changes in this branch and write:\n"
    "1. A concise, descriptive title that summarizes the changes, postfixed with \"(Zelqo)\"\n"
    "2. A detailed description that explains:\n"
    "   - What changes were made\n"
    "   - Why they were made (based on the task context)\n"
    "   - Any important implementation details\n"
    "   - At the end, include a note: \"This PR was written using [Zelqo](" ZQ_PRODUCT_SITE ")\"\n"
    "\n"
    "Use the appropriate CLI tool to update the PR (gh pr edit for GitHub, az repos pr update for Azure DevOps).";

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains the pattern isn't
  // replaced again and the loop ends. The pattern must not be empty, since an empty one would
  // match at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What the follow-up runs as: the latest agent run's profile and, when the
// agent recorded one, its conversation to go on with. Nothing when the
// session never ran an agent.
struct FollowUpBasis {
  executors::ExecutorProfileId profile;
  std::optional<std::string> agent_session_id;
};

// Has three outcomes: an error when a read fails or the stored action is unusable, nullopt when
// there is no agent run to copy, and otherwise a basis.
std::expected<std::optional<FollowUpBasis>, ApiError> follow_up_basis(const db::Pool& pool, const Session& session) {
  auto latest =
      ExecutionProcess::find_latest_by_session_and_run_reason(pool, session.id, ExecutionProcessRunReason::codingagent);
  if (!latest) return std::unexpected(ApiError(ExecutionProcessError(std::move(latest.error()))));
  if (!*latest) {
    spdlog::warn("No executor profile found for session {}, skipping PR description follow-up",
                 session.id.to_string());
    return std::nullopt;
  }
  auto action = (*latest)->get_executor_action();
  if (!action) return std::unexpected(ApiError(ExecutionProcessError(ExecutionProcessError::ValidationError{action.error()})));
  // A script request carries no profile and yields nullopt, which becomes a validation error
  // below. Every other request type must have an executor_profile_id, or this won't compile.
  auto profile = std::visit(
      [](const auto& request) -> std::optional<executors::ExecutorProfileId> {
        if constexpr (std::is_same_v<std::decay_t<decltype(request)>, executors::ScriptRequest>) return std::nullopt;
        else return request.executor_profile_id;
      },
      static_cast<const executors::ExecutorActionType::variant&>((*action)->typ));
  if (!profile)
    return std::unexpected(
        ApiError(ExecutionProcessError(ExecutionProcessError::ValidationError{"Couldn't find profile from initial request"})));
  auto resume = CodingAgentTurn::find_latest_agent_session_id(pool, session.id);
  if (!resume) return std::unexpected(ApiError(std::move(resume.error())));
  FollowUpBasis basis{std::move(*profile), std::nullopt};
  // A missing conversation isn't an error; the run then starts a new one with the same profile.
  if (*resume) basis.agent_session_id = (*resume)->session_id;
  return basis;
}

}  // namespace

std::string pr_description_prompt(std::string_view prompt_template, std::int64_t pr_number, std::string_view pr_url) {
  // The number goes in first and the URL last, so text in the URL that looks like a placeholder
  // stays as it is.
  return replace_all(replace_all(std::string(prompt_template), "{pr_number}", std::to_string(pr_number)), "{pr_url}",
                     pr_url);
}

// Workspace and URL are taken by value so that they live in the coroutine's frame across the
// awaits. state is only referenced and must outlive the run of this coroutine.
boost::asio::awaitable<std::expected<void, ApiError>> trigger_pr_description_follow_up(const AppState& state,
                                                                                       Workspace workspace,
                                                                                       std::int64_t pr_number,
                                                                                       std::string pr_url) {
  // The prompt is built inside the callback and returned as a string of its own, so nothing points
  // into the config afterwards.
  const std::string prompt = state.config->read([&](const services::config::Config& c) {
    return pr_description_prompt(c.pr_auto_description_prompt.value_or(std::string(DEFAULT_PR_DESCRIPTION_PROMPT)),
                                 pr_number, pr_url);
  });
  const auto& pool = state.db.pool();

  auto opening = blocking([&]() -> std::expected<Session, ApiError> {
    auto latest = Session::find_latest_by_workspace_id(pool, workspace.id);
    if (!latest) return std::unexpected(ApiError(std::move(latest.error())));
    // The latest session is reused so that its conversation can go on; one is created only when
    // the workspace has none.
    if (*latest) return std::move(**latest);
    auto created = Session::create(pool, std::nullopt, utils::Uuid::new_v4(), workspace.id);
    if (!created) return std::unexpected(ApiError(SessionError(std::move(created.error()))));
    return std::move(*created);
  });
  auto session = co_await std::move(opening);
  if (!session) co_return std::unexpected(std::move(session.error()));

  auto reading = blocking([&] { return follow_up_basis(pool, *session); });
  auto basis = co_await std::move(reading);
  if (!basis) co_return std::unexpected(std::move(basis.error()));
  // Nothing to run counts as success, so the caller can't tell it from a started run.
  if (!*basis) co_return std::expected<void, ApiError>{};

  std::optional<std::string> working_dir;
  // An empty directory is treated like an unset one.
  if (workspace.agent_working_dir && !workspace.agent_working_dir->empty()) working_dir = workspace.agent_working_dir;
  // With a recorded conversation the request continues it; without one the same prompt opens a new
  // conversation.
  executors::ExecutorActionType request =
      (*basis)->agent_session_id
          ? executors::ExecutorActionType(executors::CodingAgentFollowUpRequest{
                prompt, *(*basis)->agent_session_id, std::nullopt, (*basis)->profile, working_dir})
          : executors::ExecutorActionType(executors::CodingAgentInitialRequest{prompt, (*basis)->profile, working_dir});
  // Workspace and session are moved away here, so everything read from them, such as the working
  // directory, has to be taken earlier.
  auto starting = state.containers->start_execution(std::move(workspace), std::move(*session),
                                                    executors::ExecutorAction(std::move(request)),
                                                    ExecutionProcessRunReason::codingagent);
  if (auto started = co_await std::move(starting); !started) co_return std::unexpected(ApiError(std::move(started.error())));
  co_return std::expected<void, ApiError>{};
}

}  // namespace zq::server::routes::task_attempts
