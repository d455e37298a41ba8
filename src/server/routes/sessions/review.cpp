// Asking an agent to review the attempt's changes inside a session.
#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "git/cli/git_cli.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/sessions/handlers.h"
#include "utils/json/record.h"

#include <nlohmann/json.hpp>

namespace zq::server::routes::sessions {

using db::models::Session;
using db::models::Workspace;

struct StartReviewRequest {
  executors::ExecutorProfileId executor_profile_id;
  std::optional<std::string> additional_prompt;
  // Leaving it out counts as false: the prompt then names no base commits and no git command is
  // run to find them.
  std::optional<bool> use_all_workspace_commits;
};
BOOST_DESCRIBE_STRUCT(StartReviewRequest, (), (executor_profile_id, additional_prompt, use_all_workspace_commits))

namespace busy_error {
// Carries no data; the refusal is told by its tag alone, which reaches the client as {"type":
// "process_already_running"}.
struct ProcessAlreadyRunning {
  bool operator==(const ProcessAlreadyRunning&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProcessAlreadyRunning, (), ())
enum class Tag { process_already_running };
// The enumerator's name is the text clients compare against, so renaming it changes the API.
BOOST_DESCRIBE_ENUM(Tag, process_already_running)
}  // namespace busy_error

// The refusal of a start while the workspace runs something, in `error_data`.
struct BusyError : std::variant<busy_error::ProcessAlreadyRunning> {
  using variant::variant;
  using json_tag_type = busy_error::Tag;
  static constexpr std::string_view json_tag_key = "type";
};

// The refusal is answered with status 200, success false and no message, so a client has to read
// error_data to learn that nothing was started.
http::Response process_already_running() { return refused_with(BusyError(busy_error::ProcessAlreadyRunning{})); }

namespace {

// What the review reads before it starts: whether another run is active, and the workspace.
struct ReviewStart {
  // Taken along with the busy flag so that one job in the database serves both the check and the
  // start.
  Workspace workspace;
  bool busy = false;
};

// One context per repository, in display-name order, for those whose merge
// base is found; none at all when no repository has one.
std::expected<std::optional<std::vector<executors::RepoReviewContext>>, db::DbError> review_contexts(
    const db::Pool& pool, const Workspace& workspace, const std::string& workspace_dir) {
  // A failed query is an error for the caller, unlike a missing merge base, which merely leaves a
  // repository out.
  auto repos = db::models::WorkspaceRepo::find_repos_with_target_branch_for_workspace(pool, workspace.id);
  if (!repos) return std::unexpected(std::move(repos.error()));
  std::vector<executors::RepoReviewContext> contexts;
  const git::GitCli git;
  for (const auto& repo : *repos) {
    // The worktree is found by the repository's name, while the prompt shows its display name; the
    // two need not be equal. The base is where the workspace branch left the target branch, so
    // later commits on the target are not counted as changes to review.
    auto base = git.merge_base(std::filesystem::path(workspace_dir) / repo.name, repo.target_branch, workspace.branch);
    if (base) contexts.push_back({repo.id, repo.display_name, std::move(*base)});
  }
  // Returns no list instead of an empty one, so the request looks exactly as it does with the flag
  // off.
  if (contexts.empty()) return std::nullopt;
  return contexts;
}

}  // namespace

// Refuses while the workspace is busy, otherwise makes sure its container exists, looks up the
// agent conversation to resume and, on request, the base commits, then starts the review as a
// coding agent run in the same session.
awaitable<http::Response> start_review(const AppState& state, http::Request& req) {
  // A copy, so the session's data no longer depends on what the request holds.
  const Session session = *req.extensions.get<Session>();
  auto body = http::json_body<StartReviewRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  // As for a follow-up: the check and the start under the workspace's start lock.
  auto locking = state.containers->start_locks().lock(session.workspace_id);
  // Held in a local until the coroutine ends, past start_execution. Of two simultaneous requests
  // the second waits here and then finds the first one's run, where without the lock both could
  // see an idle workspace and start.
  auto start_lock = co_await std::move(locking);
  // Has three outcomes: an error when a query fails, an empty optional when the workspace is gone,
  // and otherwise the workspace with its busy flag.
  auto loading = blocking([&]() -> std::expected<std::optional<ReviewStart>, db::DbError> {
    auto workspace = Workspace::find_by_id(pool, session.workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    if (!*workspace) return std::nullopt;
    // Dev servers are left out of the count, so a running preview does not block a review.
    auto busy = db::models::ExecutionProcess::has_running_non_dev_server_processes(pool, (*workspace)->id);
    if (!busy) return std::unexpected(std::move(busy.error()));
    return ReviewStart{std::move(**workspace), *busy};
  });
  auto start = co_await std::move(loading);
  if (!start) co_return ApiError(std::move(start.error())).into_response();
  if (!*start) co_return workspace_not_found().into_response();
  if ((*start)->busy) co_return process_already_running();
  const Workspace workspace = std::move((*start)->workspace);

  auto ensuring = state.containers->ensure_container_exists(workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return ApiError(std::move(dir.error())).into_response();

  const bool all_commits = body->use_all_workspace_commits.value_or(false);
  using Contexts = std::optional<std::vector<executors::RepoReviewContext>>;
  // Database reads and git calls share one job. The first half of the pair is the conversation to
  // resume, the second the base commits; either may be empty without being an error.
  auto reading = blocking([&]() -> std::expected<std::pair<std::optional<db::models::CodingAgentResumeInfo>, Contexts>,
                                                 db::DbError> {
    auto resume = db::models::CodingAgentTurn::find_latest_agent_session_id(pool, session.id);
    if (!resume) return std::unexpected(std::move(resume.error()));
    // Returns before git is touched when the flag is off.
    if (!all_commits) return std::pair{std::move(*resume), Contexts{}};
    auto contexts = review_contexts(pool, workspace, *dir);
    if (!contexts) return std::unexpected(std::move(contexts.error()));
    return std::pair{std::move(*resume), std::move(*contexts)};
  });
  auto read = co_await std::move(reading);
  if (!read) co_return ApiError(std::move(read.error())).into_response();
  // Stays empty when no earlier turn recorded an agent conversation; the review then begins a new
  // one.
  std::optional<std::string> agent_session;
  if (read->first) agent_session = read->first->session_id;
  auto contexts = std::move(read->second);
  const bool resumed = agent_session.has_value();
  // Has to come before the request is built, because contexts is moved into it there.
  std::string prompt = executors::build_review_prompt(contexts, body->additional_prompt);
  executors::ExecutorAction action(executors::ReviewRequest{body->executor_profile_id, std::move(contexts),
                                                            std::move(prompt), std::move(agent_session),
                                                            workspace.agent_working_dir});
  auto starting = state.containers->start_execution(workspace, session, std::move(action),
                                                    db::models::ExecutionProcessRunReason::codingagent);
  auto process = co_await std::move(starting);
  if (!process) co_return ApiError(std::move(process.error())).into_response();

  const auto& profile = body->executor_profile_id;
  // Reached only once the run has started, so refused or failed reviews are not reported. A
  // profile without a variant is sent as null instead of being left out.
  state.analytics.track_if_analytics_allowed(
      "review_started",
      {{"workspace_id", workspace.id.to_string()},
       {"session_id", session.id.to_string()},
       {"executor", executors::to_string(profile.executor)},
       {"variant", profile.variant ? nlohmann::ordered_json(*profile.variant) : nlohmann::ordered_json(nullptr)},
       {"resumed_session", resumed}});
  co_return ok(std::move(*process));
}

}  // namespace zq::server::routes::sessions
