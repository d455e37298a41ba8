// Ending runs from outside: a stop, the send-now interrupt, the kill of
// every running process at shutdown, and the service's own end.
#include <signal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>

#include "db/models/execution_process_repo_state.h"
#include "db/models/task.h"
#include "local_deployment/local_container_service.h"
#include "utils/process/free_memory.h"
#include "utils/process/signal_name.h"
#include "utils/values/time.h"

namespace zq::local_deployment {

namespace asio = boost::asio;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::ExecutionProcessStatus;
using services::container::ContainerError;
using services::container::ContainerResult;

namespace {

// Gives the name used in log lines. The switch has no default, so a compiler can warn when a new
// reason is added without a name; the return after it catches values outside the enum.
std::string_view run_reason_name(ExecutionProcessRunReason reason) {
  switch (reason) {
    case ExecutionProcessRunReason::setupscript: return "SetupScript";
    case ExecutionProcessRunReason::cleanupscript: return "CleanupScript";
    case ExecutionProcessRunReason::archivescript: return "ArchiveScript";
    case ExecutionProcessRunReason::codingagent: return "CodingAgent";
    case ExecutionProcessRunReason::devserver: return "DevServer";
  }
  return "Unknown";
}

// The signals of a shutdown, in the order they are sent.
constexpr int kRunStopShutdownSignals[] = {SIGINT, SIGTERM, SIGKILL};

// SIGINT to every group, then SIGTERM and SIGKILL to those still there, each
// after up to `grace` for them to go; returns once all are gone or the
// SIGKILL's grace has passed.
awaitable<void> end_groups_at_once(std::vector<pid_t> groups, std::chrono::milliseconds grace) {
  auto executor = co_await asio::this_coro::executor;
  for (const int signo : kRunStopShutdownSignals) {
    // Groups that ended since the last round are dropped before the next signal, so it is not sent
    // to a group id already seen to be gone.
    std::erase_if(groups, [](pid_t g) { return !utils::process_group_alive(g); });
    if (groups.empty()) co_return;
    spdlog::info("Sending {} to {} process groups", utils::signal_name(signo), groups.size());
    // A negative pid makes kill address the whole process group, so grandchildren of the agent get
    // the signal too.
    for (const pid_t g : groups) ::kill(-g, signo);
    // Each signal has its own full grace. With a grace of 500 ms, groups that ignore SIGINT and
    // SIGTERM hold this up for about 1000 ms before SIGKILL is sent; if they go sooner, the loop
    // below leaves early.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline &&
           std::ranges::any_of(groups, [](pid_t g) { return utils::process_group_alive(g); })) {
      // Polls every 20 ms without blocking the executor's thread, so the exit monitors and other
      // coroutines can go on meanwhile.
      asio::steady_timer pause(executor, std::chrono::milliseconds(20));
      auto waiting = pause.async_wait(asio::use_awaitable);
      co_await std::move(waiting);
    }
  }
}

}  // namespace

// Writes the end to the database first and touches the run only if that write took effect. Of two
// stops at once, only the one whose update changed the row goes on to tear the run down. If the
// write fails, the error is returned and the process keeps running, still recorded as running.
awaitable<ContainerResult<void>> LocalContainerService::stop_execution(ExecutionProcess process,
                                                                       ExecutionProcessStatus status) {
  const auto id = process.id;
  const auto& pool = db().pool();
  // The lambda refers to this coroutine's locals, so the work must be awaited before the frame
  // ends. The same holds for the other run_blocking calls in this file.
  auto recording = utils::run_blocking([&] {
    // A stop recorded as completed gets exit code 0; with another status, such as killed, the code
    // stays empty.
    return ExecutionProcess::complete_if_running(
        pool, id, status, status == ExecutionProcessStatus::completed ? std::optional<std::int64_t>(0) : std::nullopt,
        std::nullopt);
  });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return std::unexpected(ContainerError(std::move(recorded.error())));
  // A process that has ended keeps the end it recorded; its run is released by its own exit monitor.
  if (!*recorded) co_return ContainerResult<void>{};
  auto ending = end_stopped_run(id);
  co_await std::move(ending);
  co_return ContainerResult<void>{};
}

// Takes a run apart after its end has been recorded; callers must have done that write already.
// The order matters: the child goes first, then its output is drained, then the store is finished,
// and only then are the task and the commits updated. Failures on the way are logged or passed
// over, so that one of them does not leave the rest of the run behind.
awaitable<void> LocalContainerService::end_stopped_run(utils::Uuid id) {
  const auto& pool = db().pool();
  // Ask the agent to end its turn, and give its monitor a moment to see it through.
  if (auto token = cancellation_tokens_.remove(id)) {
    token->cancel();
    if (auto monitor = exit_monitor_handles_.remove(id)) {
      auto waiting = monitor->wait_for(timing_.task_wait);
      if (co_await std::move(waiting)) spdlog::debug("Process {} exited gracefully", id.to_string());
      else spdlog::debug("Graceful shutdown timed out for process {}, force killing", id.to_string());
    }
  }

  auto getting = child_store_.get(id);
  // No child here means there is nothing left to kill, but the output, store and task still need
  // their steps below.
  if (auto child = co_await std::move(getting); !child) {
    spdlog::warn("Child process handle missing when stopping execution {}; only DB status was updated",
                 id.to_string());
  } else {
    auto killing = kill_child(*child);
    if (auto killed = co_await std::move(killing); !killed)
      spdlog::warn("Failed to force-kill execution process {}: {}", id.to_string(),
                   ContainerError::kill_failed(killed.error()).to_string());
    // Released even when the kill failed, so the table does not keep an entry for a run whose end
    // is recorded.
    auto releasing = release_child(id);
    co_await std::move(releasing);
  }

  // The last output has to reach the store before the finished message. The wait is bounded,
  // because a pipe held open by a stray process could otherwise block the stop.
  auto draining = await_child_output(id, timing_.task_wait);
  co_await std::move(draining);
  output_forwarders_.remove(id);
  auto persistence = db_stream_handles().remove(id);
  // The finished message is the last one readers get. Taking the store out of the table first
  // means that whoever removes it is the one to push the message, so it is not sent twice.
  if (auto store = msg_stores()->remove(id)) store->push(utils::LogMsg::finished());
  if (persistence) {
    // The log writer can only end once it has seen the finished message, so this wait has to come
    // after the push.
    auto waiting = persistence->wait_for(timing_.task_wait);
    co_await std::move(waiting);
  }
  utils::return_free_memory_later(co_await boost::asio::this_coro::executor);

  auto reviewing = utils::run_blocking([&] {
    auto context = ExecutionProcess::load_context(pool, id);
    // Stopping a dev server says nothing about the state of the work, so its task keeps its
    // status.
    if (!context || context->execution_process.run_reason == ExecutionProcessRunReason::devserver) return;
    const auto task_status = context->task.status;
    // A task already done or cancelled must not be pulled back into review by a late stop; one in
    // progress is moved.
    if (task_status == db::models::TaskStatus::done || task_status == db::models::TaskStatus::cancelled) return;
    if (auto moved = db::models::Task::update_status(pool, context->task.id, db::models::TaskStatus::inreview); !moved)
      spdlog::error("Failed to update task status to InReview: {}", moved.error().to_string());
  });
  co_await std::move(reviewing);
  spdlog::debug("Execution process {} stopped successfully", id.to_string());

  // Read after the child was killed, so the recorded commits include what the agent committed up
  // to its end.
  auto heads = record_after_head_commits(id);
  co_await std::move(heads);
}

// Stores, for each repository of the run, the commit its worktree stands at. A repository that
// cannot be read is skipped and keeps the value it had; nothing is reported to the caller.
awaitable<void> LocalContainerService::record_after_head_commits(utils::Uuid execution_process_id) {
  const auto& pool = db().pool();
  auto recording = utils::run_blocking([&] {
    auto context = ExecutionProcess::load_context(pool, execution_process_id);
    if (!context) return;
    const auto dir = workspace_to_current_dir(context->workspace);
    for (const auto& repo : context->repos) {
      // Each worktree lies under the workspace directory by its repository's name: for "alpha" it
      // is <dir>/alpha.
      const auto path = dir / repo.name;
      std::error_code ec;
      // A repository linked into the workspace has no worktree of the run's.
      if (std::filesystem::is_symlink(path, ec)) continue;
      // A missing directory is not a symlink, so it gets as far as this call, fails here and is
      // passed over.
      auto head = git().get_head_info(path);
      if (!head) continue;
      (void)db::models::ExecutionProcessRepoState::update_after_head_commit(pool, execution_process_id, repo.id,
                                                                           head->oid);
    }
  });
  co_await std::move(recording);
}

// Cancels the current turn of a session without ending the run's record: no status is written and
// the child is not signalled here. Having nothing to interrupt counts as success.
awaitable<ContainerResult<void>> LocalContainerService::interrupt_for_send_now(utils::Uuid session_id) {
  const auto& pool = db().pool();
  auto finding =
      utils::run_blocking([&] { return ExecutionProcess::find_latest_running_by_session_id(pool, session_id); });
  auto running = co_await std::move(finding);
  if (!running) co_return std::unexpected(ContainerError(std::move(running.error())));
  if (!*running) co_return ContainerResult<void>{};
  // A run without a token (a script) is left alone.
  if (auto token = cancellation_tokens_.get((*running)->id)) {
    token->cancel();
    spdlog::info("send-now: interrupted execution {} for session {}", (*running)->id.to_string(),
                 session_id.to_string());
  }
  co_return ContainerResult<void>{};
}

awaitable<ContainerResult<void>> LocalContainerService::kill_all_running_processes() {
  spdlog::info("Killing all running processes");
  const auto& pool = db().pool();
  // Every running process: a bound past any creation time.
  auto finding = utils::run_blocking(
      [&] { return ExecutionProcess::find_running(pool, utils::now_utc() + std::chrono::minutes(1)); });
  auto running = co_await std::move(finding);
  if (!running) co_return std::unexpected(ContainerError(std::move(running.error())));
  spdlog::info("Found {} running processes to kill", running->size());

  // Each end is recorded before any signal, so that no exit monitor takes a
  // signalled run for a finished one and starts what follows it.
  std::vector<utils::Uuid> stopped;
  // Group ids are collected while the children are still in the store, and signalled together
  // after the loop.
  std::vector<pid_t> groups;
  for (const auto& process : *running) {
    const auto id = process.id;
    spdlog::info("Killing process: id={}, run_reason={}", id.to_string(), run_reason_name(process.run_reason));
    auto recording = utils::run_blocking([&] {
      return ExecutionProcess::complete_if_running(pool, id, ExecutionProcessStatus::killed, std::nullopt,
                                                   std::nullopt);
    });
    auto recorded = co_await std::move(recording);
    if (!recorded) {
      spdlog::error("Failed to cleanly kill running execution process {}: {}", id.to_string(),
                    recorded.error().to_string());
      // A run whose end could not be written gets no signal either, so its row and its process
      // still agree. The others go on.
      continue;
    }
    if (!*recorded) continue;  // ended meanwhile
    // Added even when no child or group is found, because the run's store, output and task still
    // have to be closed.
    stopped.push_back(id);
    auto getting = child_store_.get(id);
    if (auto child = co_await std::move(getting); child && child->group) groups.push_back(*child->group);
  }

  // All groups at once: one agent ignoring its signals must not use up the others' time.
  auto ending_groups = end_groups_at_once(std::move(groups), timing_.shutdown_grace);
  co_await std::move(ending_groups);

  if (!stopped.empty()) {
    using Op = decltype(asio::co_spawn(executor_, end_stopped_run(utils::Uuid{}), asio::deferred));
    // The parallel group takes a range of one operation type. decltype does not evaluate its
    // operand, so the nil id there starts nothing.
    std::vector<Op> ends;
    // Deferred operations do not start when they are made; they are launched together by
    // async_wait. The waits inside the ends therefore overlap instead of adding up run by run.
    for (const auto& id : stopped) ends.push_back(asio::co_spawn(executor_, end_stopped_run(id), asio::deferred));
    auto group = asio::experimental::make_parallel_group(std::move(ends));
    // wait_for_all lets each end run to completion; the first to finish does not cancel the rest.
    auto all = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    co_await std::move(all);
  }
  for (const auto& id : stopped) spdlog::info("Successfully killed process: id={}", id.to_string());
  co_return ContainerResult<void>{};
}

// Ends the service in stages: close, kill the runs, wait for their tasks, then stop whatever else
// the service started. `limit` applies to the two waits separately and not to the kill before
// them, so with 30 s the waits alone can take up to 60 s.
awaitable<void> LocalContainerService::shutdown(std::chrono::milliseconds limit) {
  close();
  auto killing = kill_all_running_processes();
  if (auto killed = co_await std::move(killing); !killed)
    spdlog::error("Failed to kill running processes at shutdown: {}", killed.error().to_string());
  // A killed run's monitor records its end and releases it; its output and
  // log tasks end with its pipes and its store.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Time left of the deadline shared by the three tables, never below zero. If the first waits
  // used 12 s of 30, the next gets 18 s; past the deadline, the remaining handles are only checked
  // with a zero wait.
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
  };
  const std::array tables{&exit_monitor_handles_, &output_forwarders_, &db_stream_handles()};
  for (auto* table : tables) {
    // A local copy of the handles, because ending runs may take entries out of the table while
    // this loop is suspended.
    const auto handles = table->values();
    for (const auto& handle : handles) {
      auto waiting = handle.wait_for(left());
      if (!co_await std::move(waiting)) spdlog::warn("A run's task did not end within {} ms of shutdown", limit.count());
    }
  }
  // Stopped only after the waits above, so that the runs' tasks first have the chance to end by
  // themselves and record what they saw.
  tasks().stop();
  auto stopping = tasks().wait(limit);
  if (!co_await std::move(stopping))
    spdlog::error("{} tasks of the container service still running {} ms after their stop", tasks().size(),
                  limit.count());
}

}  // namespace zq::local_deployment
