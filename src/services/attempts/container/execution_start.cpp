// The start of one execution process: the task moves into progress, the
// workspace directory and the worktrees the run needs are made sure of, the
// process, its repositories' HEADs and its agent turn are recorded, the host
// spawns the child, and the normalizer and log persistence follow its store.
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "db/models/coding_agent_turn.h"
#include "db/models/execution_process_logs.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "executors/logs/patch.h"
#include "executors/logs/stderr_processor.h"
#include "executors/profiles/executor_configs.h"
#include "git/service/git_service.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/execution_start.h"
#include "services/attempts/container/required_row.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::Task;
using db::models::TaskStatus;
using executors::ExecutorAction;
using utils::run_blocking;

// The prompt a run's turn records; none for a script.
std::optional<std::string> turn_prompt(const ExecutorAction& run_action, const std::optional<std::string>& display_prompt) {
  // ExecutorActionType derives from the variant, so the cast hands std::visit its base. The lambda
  // names its return type because its branches yield different things: nullopt, an optional or a
  // plain string.
  return std::visit(
      [&](const auto& request) -> std::optional<std::string> {
        using R = std::decay_t<decltype(request)>;
        // The branches are compile-time, so ScriptRequest needs no prompt member. The display
        // prompt replaces the request's own for an initial request alone: with display_prompt "Fix
        // login", an initial request records "Fix login", while another non-script request still
        // records request.prompt.
        if constexpr (std::is_same_v<R, executors::ScriptRequest>) return std::nullopt;
        else if constexpr (std::is_same_v<R, executors::CodingAgentInitialRequest>)
          return display_prompt ? *display_prompt : request.prompt;
        else return request.prompt;
      },
      static_cast<const executors::ExecutorActionType::variant&>(run_action.typ));
}

// Written straight into the stored log: the process has no persistence task yet.
void record_spawn_failure(const db::Pool& pool, const utils::Uuid& process_id, const ContainerError& error) {
  // One JSON message per line, ended by a newline, as stderr text. The append's result is dropped
  // so that a failed log write does not take the place of the spawn error the caller is about to
  // get.
  const auto line = utils::LogMsg::stderr_text("Failed to start execution: " + error.to_string()).to_json() + "\n";
  (void)db::models::ExecutionProcessLogs::append_log_line(pool, process_id, line);
  // get_if gives null when the error holds another alternative, so the null test below has to come
  // before kind is read.
  const auto* executor_error = std::get_if<executors::ExecutorError>(&error.value);
  if (!executor_error || executor_error->kind != executors::ExecutorError::Kind::ExecutableNotFound) return;
  auto entry =
      executors::logs::setup_required_entry("The required executable `" + executor_error->text + "` is not installed.");
  // Index 2: after the user's prompt and the failure line in the conversation.
  auto patch = executors::logs::ConversationPatch::add_normalized_entry(2, std::move(entry));
  const auto patch_line = utils::LogMsg{patch}.to_json() + "\n";
  (void)db::models::ExecutionProcessLogs::append_log_line(pool, process_id, patch_line);
}

// `ensured`: the workspace directory the caller has just made sure of; none
// to make sure of it here, once the task has moved into progress.
awaitable<ContainerResult<ExecutionProcess>> start_execution_from(
    ContainerService& service, db::models::Workspace workspace, db::models::Session session, ExecutorAction action,
    ExecutionProcessRunReason run_reason, std::optional<TokenRecordingHint> token_hint,
    std::optional<std::string> display_prompt, std::optional<std::string> ensured) {
  // The workspace, session and action are by-value parameters, so they live in the coroutine's
  // frame across each suspension. The service is a reference, as is this pool: the service must
  // outlive the whole start.
  const db::Pool& pool = service.db().pool();
  // Two forms of the action are in use from here on. run_action, with the guidance, goes to
  // repository activation, the turn's prompt, the spawn and the normalizer; the process row gets
  // the stripped stored_action.
  const ExecutorAction run_action = ContainerService::inject_visualization_guidance_to_action(action);

  auto loading = run_blocking([&] { return required_row(Task::find_by_id(pool, workspace.task_id)); });
  auto task = co_await std::move(loading);
  if (!task) co_return std::unexpected(std::move(task.error()));
  // Kept apart because the move below changes the row: the recurrence hook and the spawn-failure
  // path both need the status from before this run.
  const TaskStatus status_at_start = task->status;

  // A dev server run leaves the task's status alone, and a task already in progress is neither
  // written again nor reported to the hook.
  if (task->status != TaskStatus::inprogress && run_reason != ExecutionProcessRunReason::devserver) {
    auto moving = run_blocking([&] { return Task::update_status(pool, task->id, TaskStatus::inprogress); });
    if (auto moved = co_await std::move(moving); !moved) co_return std::unexpected(ContainerError(moved.error()));
    // Called once the update has succeeded, with the status before and after, so a move that was
    // not stored creates no next occurrence.
    auto hook =
        service.hooks().recurrence->maybe_create_next_occurrence(pool, *task, status_at_start, TaskStatus::inprogress);
    co_await std::move(hook);
  }

  if (!ensured) {
    auto ensuring = service.ensure_container_exists(workspace);
    auto made = co_await std::move(ensuring);
    if (!made) co_return std::unexpected(std::move(made.error()));
    ensured = std::move(*made);
  }
  // Refers to the string inside `ensured`, and the recording lambda reads it through this name:
  // `ensured` must not be reset or reassigned from here on.
  const std::string& container_ref = *ensured;
  auto activating = service.activate_reference_repos_for_execution(workspace, run_action, container_ref);
  if (auto activated = co_await std::move(activating); !activated) co_return std::unexpected(activated.error());
  // Sets the coroutine's own copy, not the caller's. The spawn and the normalizer's directory
  // lookup below are given this workspace, so it has to be set before both.
  workspace.container_ref = container_ref;

  // The repositories with their HEADs (a HEAD that cannot be read is left
  // out), then the process, its repositories' states and its turn recorded.
  const ExecutorAction stored_action =
      ContainerService::strip_injected_context_from_action(run_action, display_prompt);
  // Made before the row exists, so the row, its turn, the failure lines, the message store lookup
  // and the stream handle share one id.
  const auto process_id = utils::Uuid::new_v4();
  // Captures by reference are sound here because the coroutine stays suspended, with its locals
  // alive, until the work is done. An error from a step in this block ends the start before a
  // child is spawned.
  auto recording = run_blocking([&]() -> ContainerResult<ExecutionProcess> {
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    // A workspace without repositories may run only for a project of type "general"; it then goes
    // on with an empty list of states. The project is not loaded when there are repositories.
    if (repos->empty()) {
      auto project = required_row(db::models::Project::find_by_id(pool, task->project_id));
      if (!project) return std::unexpected(std::move(project.error()));
      if (project->project_type != "general")
        return std::unexpected(ContainerError::other("Workspace has no repositories configured"));
    }
    std::vector<db::models::CreateExecutionProcessRepoState> states;
    for (const auto& repo : *repos) {
      // Each repository is looked up under the workspace directory by name: "/w/a" and "api" give
      // "/w/a/api". The HEAD is read before the spawn, so the child's own commits cannot show up
      // in before_head_commit.
      auto head = service.git().get_head_info(std::filesystem::path(container_ref) / repo.name);
      states.push_back({.repo_id = repo.id,
                        .before_head_commit = head ? std::optional(head->oid) : std::nullopt,
                        .after_head_commit = std::nullopt,
                        .merge_commit = std::nullopt});
    }
    auto process = ExecutionProcess::create(pool, process_id, session.id, run_reason, stored_action, states);
    if (!process) return std::unexpected(ContainerError(std::move(process.error())));
    // Starting a run brings an archived workspace back, except for the archive script, which must
    // not undo the archiving it belongs to.
    if (run_reason != ExecutionProcessRunReason::archivescript) {
      if (auto cleared = db::models::Workspace::set_archived(pool, workspace.id, false); !cleared)
        return std::unexpected(ContainerError(std::move(cleared.error())));
    }
    // A script yields no prompt and so gets no turn. The turn has an id of its own and is tied to
    // the run by execution_process_id.
    if (auto prompt = turn_prompt(run_action, display_prompt)) {
      auto turn = db::models::CodingAgentTurn::create(pool, {.execution_process_id = process_id, .prompt = prompt},
                                                      utils::Uuid::new_v4());
      if (!turn) return std::unexpected(ContainerError(std::move(turn.error())));
    }
    return process;
  });
  auto process = co_await std::move(recording);
  if (!process) co_return std::unexpected(std::move(process.error()));

  // Comes after the recording, so the process row already exists when the child starts and a
  // failed spawn has a row to mark.
  auto spawning = service.start_execution_inner(workspace, *process, run_action);
  if (auto spawned = co_await std::move(spawning); !spawned) {
    const ContainerError error = std::move(spawned.error());
    auto failing = run_blocking([&]() -> ContainerResult<void> {
      auto marked = ExecutionProcess::update_completion(pool, process_id, db::models::ExecutionProcessStatus::failed,
                                                        std::nullopt, std::nullopt);
      // Logged and not returned, so the task's status and the failure lines are still written.
      if (!marked)
        spdlog::error("Failed to mark execution process {} as failed after start error: {}", process_id.to_string(),
                      marked.error().to_string());
      // Judged by the status from before the start, not the one written above: a task that was in
      // progress goes to review, while for one that was done or cancelled nothing is written here.
      if (status_at_start != TaskStatus::done && status_at_start != TaskStatus::cancelled) {
        if (auto moved = Task::update_status(pool, task->id, TaskStatus::inreview); !moved)
          return std::unexpected(ContainerError(std::move(moved.error())));
      }
      record_spawn_failure(pool, process_id, error);
      return {};
    });
    // The caller normally gets the spawn error; a failed task update is returned in its place.
    if (auto failed = co_await std::move(failing); !failed) co_return std::unexpected(std::move(failed.error()));
    co_return std::unexpected(error);
  }

  const auto ex = co_await boost::asio::this_coro::executor;
  const auto store = service.get_msg_store_by_id(process_id);
  // Without a store there is nothing to normalize, but the persistence task below is still
  // started.
  if (store) {
    std::visit(
        [&](const auto& request) {
          using R = std::decay_t<decltype(request)>;
          // Scripts have no agent whose output needs normalizing. Being compile-time, the test
          // also spares ScriptRequest from needing effective_dir or executor_profile_id.
          if constexpr (!std::is_same_v<R, executors::ScriptRequest>) {
            const auto dir = request.effective_dir(service.workspace_to_current_dir(workspace));
            auto agent = executors::ExecutorConfigs::get_cached().get_coding_agent(request.executor_profile_id);
            // An unresolved profile costs the run its normalized entries, not its start: the
            // return leaves just this lambda, and persistence follows as usual.
            if (!agent) {
              spdlog::error("Failed to resolve profile '{}' for normalization",
                            executors::to_string(request.executor_profile_id));
              return;
            }
            // Attached before normalize_logs, so the hand-overs are in place when normalizing
            // begins.
            agent->attach_plan_hand_overs(service.plan_hand_overs());
            agent->normalize_logs(store, dir, ex);
          }
        },
        static_cast<const executors::ExecutorActionType::variant&>(run_action.typ));
  }

  // Started last, for script runs too. The hint is moved away here, so it cannot be used after
  // this line.
  auto handle = service.spawn_stream_raw_logs_to_db(ex, process_id, std::move(token_hint));
  // The handle is filed under the process id, and the start does not return until that is done.
  auto keeping = service.store_db_stream_handle(process_id, std::move(handle));
  co_await std::move(keeping);
  co_return std::move(*process);
}

}  // namespace

// Every request kind in the variant must have a working_dir of the same type, or this does not
// compile.
std::optional<std::string> ContainerService::action_working_dir(const executors::ExecutorActionType& action) {
  return std::visit([](const auto& request) { return request.working_dir; },
                    static_cast<const executors::ExecutorActionType::variant&>(action));
}

awaitable<ContainerResult<ExecutionProcess>> ContainerService::start_execution(db::models::Workspace workspace,
                                                                              db::models::Session session,
                                                                              ExecutorAction action,
                                                                              ExecutionProcessRunReason run_reason) {
  auto op = start_execution_with_hint(std::move(workspace), std::move(session), std::move(action), run_reason,
                                      std::nullopt, std::nullopt);
  co_return co_await std::move(op);
}

awaitable<ContainerResult<ExecutionProcess>> ContainerService::start_execution_with_hint(
    db::models::Workspace workspace, db::models::Session session, ExecutorAction action,
    ExecutionProcessRunReason run_reason, std::optional<TokenRecordingHint> token_hint,
    std::optional<std::string> display_prompt) {
  // The closing nullopt is `ensured`: the shared start then makes sure of the workspace directory
  // itself, after the task has moved into progress.
  auto op = start_execution_from(*this, std::move(workspace), std::move(session), std::move(action), run_reason,
                                 std::move(token_hint), std::move(display_prompt), std::nullopt);
  co_return co_await std::move(op);
}

awaitable<ContainerResult<ExecutionProcess>> start_execution_in_container(ContainerService& service,
                                                                         db::models::Workspace workspace,
                                                                         std::string container_ref,
                                                                         db::models::Session session,
                                                                         ExecutorAction action,
                                                                         ExecutionProcessRunReason run_reason) {
  // Passing container_ref skips ensure_container_exists, so the directory must already be there
  // when this is called; it is not checked here. The run has no token hint or display prompt, so
  // an initial request's turn records its own prompt.
  auto op = start_execution_from(service, std::move(workspace), std::move(session), std::move(action), run_reason,
                                 std::nullopt, std::nullopt, std::move(container_ref));
  co_return co_await std::move(op);
}

}  // namespace zq::services::container
