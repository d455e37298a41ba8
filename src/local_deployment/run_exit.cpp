// The end of a run: the OS exit watcher and the exit monitor.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <chrono>

#include "db/models/execution_process_logs.h"
#include "local_deployment/local_container_service.h"
#include "utils/diagnostics/error_classifier.h"
#include "utils/process/free_memory.h"

namespace zq::local_deployment {

namespace asio = boost::asio;
using db::models::ExecutionProcess;
using db::models::ExecutionProcessStatus;

namespace {

constexpr auto kExitPoll = std::chrono::milliseconds(250);

using ExitSignal = std::optional<utils::OneShotReceiver<executors::ExecutorExitResult>>;

}  // namespace

utils::OneShotReceiver<OsExit> LocalContainerService::spawn_os_exit_watcher(utils::Uuid execution_process_id) {
  auto [report, receiver] = utils::make_oneshot<OsExit>();
  tasks().spawn(executor_, watch_os_exit(shared_from_this(), execution_process_id, std::move(report)),
                "os exit watcher");
  return std::move(receiver);
}

awaitable<void> LocalContainerService::watch_os_exit(std::shared_ptr<LocalContainerService> self, utils::Uuid id,
                                                     utils::OneShotSender<OsExit> report) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto getting = self->child_store_.get(id);
    auto child = co_await std::move(getting);
    if (!child) {
      report.send(std::unexpected(utils::IoError{utils::IoError::Kind::other, "Child handle missing for " + id.to_string()}));
      co_return;
    }
    std::optional<utils::ExitStatus> exited;
    {
      // Waits while a kill holds the child.
      auto locking = child->lock.lock();
      auto guard = co_await std::move(locking);
      exited = child->child.try_wait();
    }
    if (exited) {
      report.send(*exited);
      co_return;
    }
    child.reset();
    timer.expires_after(kExitPoll);
    auto sleeping = timer.async_wait(asio::use_awaitable);
    co_await std::move(sleeping);
  }
}

utils::TaskHandle LocalContainerService::spawn_exit_monitor(utils::Uuid execution_process_id, ExitSignal exit_signal) {
  auto os_exit = spawn_os_exit_watcher(execution_process_id);
  // The monitor races the executor's report against the OS exit on the
  // strand the group gives each task: the loser's cancellation must not run
  // beside the winner's completion.
  return tasks().spawn(executor_,
                       monitor_exit(shared_from_this(), execution_process_id, std::move(exit_signal), std::move(os_exit)),
                       "exit monitor");
}

awaitable<void> LocalContainerService::monitor_exit(std::shared_ptr<LocalContainerService> self, utils::Uuid id,
                                                    ExitSignal exit_signal, utils::OneShotReceiver<OsExit> os_exit) {
  auto waiting = self->await_run_end(id, std::move(exit_signal), std::move(os_exit));
  RunOutcome outcome = co_await std::move(waiting);
  auto recording = self->record_outcome(id, outcome);
  co_await std::move(recording);
  // What follows the run reads its last output.
  auto draining = self->await_child_output(id, self->timing_.task_wait);
  if (!co_await std::move(draining))
    spdlog::warn("Output of execution {} still open {} ms after its end", id.to_string(),
                 self->timing_.task_wait.count());

  const auto& pool = self->db().pool();
  auto loading = utils::run_blocking([&] { return ExecutionProcess::load_context(pool, id); });
  auto context = co_await std::move(loading);
  std::optional<db::models::ExecutionContext> loaded;
  if (context) loaded.emplace(std::move(*context));
  else spdlog::warn("Failed to load execution context for {}: {}", id.to_string(), context.error().to_string());
  auto after = self->after_run_->run(*self, id, std::move(outcome), std::move(loaded));
  co_await std::move(after);

  auto releasing = self->release_run(id);
  co_await std::move(releasing);
}

awaitable<std::expected<void, std::error_code>> LocalContainerService::kill_child(LockedChild& child) {
  auto locking = child.lock.lock();
  auto guard = co_await std::move(locking);
  const auto timing = timing_.kill;
  auto killing = utils::run_blocking([&child, timing] { return utils::kill_process_group(child.child, timing); });
  co_return co_await std::move(killing);
}

awaitable<RunOutcome> LocalContainerService::await_run_end(utils::Uuid id, ExitSignal exit_signal,
                                                           utils::OneShotReceiver<OsExit> os_exit) {
  using namespace asio::experimental::awaitable_operators;
  std::variant<std::optional<executors::ExecutorExitResult>, std::optional<OsExit>> first;
  if (exit_signal) {
    auto reported = exit_signal->receive();
    auto exited = os_exit.receive();
    auto race = std::move(reported) || std::move(exited);
    first = co_await std::move(race);
  } else {
    auto exited = os_exit.receive();
    auto got = co_await std::move(exited);
    first.emplace<1>(std::move(got));
  }

  if (auto* report = std::get_if<0>(&first)) {
    if (!*report) spdlog::warn("Execution {} ended its exit signal without a report; recording it failed", id.to_string());
    // The executor knows the turn is over while the process may live on: end the group.
    auto reading = child_store_.read();
    auto children = co_await std::move(reading);
    if (auto child = children.find(id)) {
      auto killing = kill_child(*child);
      if (auto killed = co_await std::move(killing); !killed)
        spdlog::error("Failed to kill process group after exit signal: {} {}", id.to_string(), killed.error().message());
    }
    co_return outcome_from_wait_status(wait_status_of(*report));
  }

  const auto& exited = std::get<1>(first);
  if (!exited || !*exited) {
    // The watcher went without a word, or lost the child to a stop.
    if (exited) spdlog::debug("OS exit watcher for {}: {}", id.to_string(), (*exited).error().message);
    co_return RunOutcome{ExecutionProcessStatus::failed, std::nullopt, std::nullopt};
  }
  const auto raw = wait_status_of(**exited);
  if (!raw) co_return RunOutcome{ExecutionProcessStatus::failed, std::nullopt, std::nullopt};
  co_return outcome_from_wait_status(*raw);
}

awaitable<void> LocalContainerService::record_outcome(utils::Uuid id, RunOutcome& outcome) {
  const auto& pool = db().pool();
  if (outcome.status == ExecutionProcessStatus::failed) {
    auto reading = utils::run_blocking([&] { return db::models::ExecutionProcessLogs::find_by_execution_id(pool, id); });
    auto rows = co_await std::move(reading);
    if (!rows) {
      spdlog::warn("Failed to read logs for error classification: {}", rows.error().to_string());
    } else {
      std::string text;
      for (const auto& row : *rows) {
        if (!text.empty()) text += '\n';
        text += row.logs;
      }
      outcome.error_type = utils::classify_error(text);
    }
  }

  auto writing = utils::run_blocking([&] {
    // A stop that already wrote its status keeps it.
    if (auto finished = ExecutionProcess::is_completed_or_killed(pool, id); finished && *finished) return;
    auto written = ExecutionProcess::update_completion(pool, id, outcome.status, outcome.exit_code, outcome.error_type);
    if (!written) spdlog::error("Failed to update execution process completion: {}", written.error().to_string());
  });
  co_await std::move(writing);
}

awaitable<bool> LocalContainerService::await_child_output(utils::Uuid id, std::chrono::milliseconds limit) {
  auto forwarder = output_forwarders_.get(id);
  if (!forwarder) co_return true;
  auto waiting = forwarder->wait_for(limit);
  co_return co_await std::move(waiting);
}

awaitable<void> LocalContainerService::release_run(utils::Uuid id) {
  output_forwarders_.remove(id);
  auto persistence = db_stream_handles().remove(id);
  if (auto store = msg_stores()->remove(id)) store->push(utils::LogMsg::finished());
  if (persistence) {
    auto waiting = persistence->wait_for(timing_.task_wait);
    co_await std::move(waiting);
  }
  auto releasing = release_child(id);
  co_await std::move(releasing);
  // The run's output is drained, so its session, which holds its plan channel, is gone.
  plan_hand_overs()->prune();
  utils::return_free_memory_later(co_await boost::asio::this_coro::executor);
}

}  // namespace zq::local_deployment
