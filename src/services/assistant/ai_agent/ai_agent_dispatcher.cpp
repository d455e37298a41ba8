#include "services/assistant/ai_agent/ai_agent_dispatcher.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "db/models/ai_approval.h"
#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_memory.h"
#include "db/models/cron_job.h"
#include "executors/actions/coding_agent_initial.h"
#include "executors/approvals/executor_approval_service.h"
#include "executors/profiles/executor_configs.h"
#include "services/assistant/ai_agent/butler_mcp_entry.h"
#include "services/assistant/ai_agent/execution_prompt.h"
#include "utils/crypto/api_token.h"
#include "utils/process/env.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/process_identity.h"
#include "utils/values/time.h"

namespace zq::services::ai_agent {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using db::models::AiAssistantExecution;
using Kind = AiAgentError::Kind;

namespace {

constexpr std::int64_t kAiAgentDispatcherMemoryLimit = 50;

// The task of the run: the given text, else the job payload's "task_type"
// when it is a JSON string (empty too), else the goal.
std::string ai_agent_dispatcher_task(const std::optional<std::string>& task_text,
                                     const std::optional<db::models::CronJob>& job, const std::string& goal) {
  if (task_text) return *task_text;
  if (job) {
    const auto payload = nlohmann::json::parse(job->payload_json, nullptr, false);
    if (payload.is_object()) {
      auto it = payload.find("task_type");
      if (it != payload.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return goal;
}

// The API address handed to the agent: BACKEND_PORT, else PORT, as it is.
std::optional<std::string> ai_agent_dispatcher_backend_url() {
  auto port = utils::env::backend_port_text();
  if (!port) return std::nullopt;
  return "http://127.0.0.1:" + *port;
}

// Reads the pipe to its end and drops what it reads, so that the agent (or
// its executor's forwarder) never stalls on a full pipe.
awaitable<void> ai_agent_dispatcher_drain(int fd) {
  auto opened = utils::PipeReader::open(co_await asio::this_coro::executor, fd);
  if (!opened) co_return;
  std::string sink;
  for (;;) {
    sink.clear();
    auto reading = opened->read_some(sink, 65536);
    auto more = co_await std::move(reading);
    if (!more || !*more) co_return;
  }
}

// Finishes the run "failed" with `message`; a failed write is only logged.
awaitable<void> ai_agent_dispatcher_fail(db::Pool pool, std::string execution_id, std::string message) {
  auto finishing = utils::run_blocking([&] {
    return AiAssistantExecution::finish(pool, execution_id, "failed", std::nullopt, message, std::nullopt,
                                        std::nullopt);
  });
  if (auto finished = co_await std::move(finishing); !finished)
    spdlog::warn("Failed to record failed AI agent execution {}: {}", execution_id, finished.error().to_string());
}

// The agent's exit status once its process has exited; none once `stop` is open.
awaitable<std::optional<utils::ExitStatus>> ai_agent_dispatcher_exit(utils::Child& child, utils::Latch& stop,
                                                                     std::chrono::milliseconds poll) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (auto exited = child.try_wait()) co_return exited;
    if (stop.is_open()) co_return std::nullopt;
    timer.expires_after(poll);
    auto sleeping = timer.async_wait(asio::use_awaitable);
    co_await std::move(sleeping);
  }
}

}  // namespace

std::shared_ptr<AiAgentDispatcher> AiAgentDispatcher::create(db::Pool pool, fs::path data_dir, utils::Executor executor,
                                                             DispatcherTimings timings) {
  return std::shared_ptr<AiAgentDispatcher>(
      new AiAgentDispatcher(std::move(pool), std::move(data_dir), std::move(executor), timings));
}

fs::path AiAgentDispatcher::working_dir(std::string_view assistant_id) const {
  return data_dir_ / "agent-workspaces" / assistant_id;
}

awaitable<std::expected<AiAssistantExecution, AiAgentError>> AiAgentDispatcher::dispatch_execution(
    std::string assistant_id, std::optional<std::string> cron_job_id, std::optional<std::string> task_text,
    DispatchTrigger trigger) {
  const db::Pool& pool = pool_;
  struct Loaded {
    db::models::AiAssistant assistant;
    std::optional<db::models::CronJob> job;
    std::vector<db::models::AiAssistantMemory> memories;
  };
  // Steps up to the record: reads and refusals, nothing written.
  auto loading = utils::run_blocking([&]() -> std::expected<Loaded, AiAgentError> {
    const auto db_error = [](const db::DbError& e) {
      return std::unexpected(AiAgentError{Kind::Database, e.to_string()});
    };
    auto assistant = db::models::AiAssistant::find_by_id(pool, assistant_id);
    if (!assistant) return db_error(assistant.error());
    if (!*assistant) return std::unexpected(AiAgentError{Kind::AssistantNotFound, assistant_id});
    if (!(*assistant)->enabled) return std::unexpected(AiAgentError{Kind::AssistantDisabled, assistant_id});
    Loaded out{std::move(**assistant), std::nullopt, {}};
    if (cron_job_id) {
      // A job deleted meanwhile is no error: the run goes on without its schedule.
      auto job = db::models::CronJob::find_by_id(pool, *cron_job_id);
      if (!job) return db_error(job.error());
      out.job = std::move(*job);
    }
    auto memories = db::models::AiAssistantMemory::find_by_assistant(pool, assistant_id, kAiAgentDispatcherMemoryLimit);
    if (!memories) return db_error(memories.error());
    out.memories = std::move(*memories);
    auto approvals = db::models::AiApproval::find_by_assistant(pool, assistant_id);
    if (!approvals) return db_error(approvals.error());
    if (std::ranges::any_of(*approvals, [](const db::models::AiApproval& a) { return a.status == "pending"; }))
      return std::unexpected(AiAgentError{Kind::ApprovalPending, assistant_id});
    return out;
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));

  const std::string task = ai_agent_dispatcher_task(task_text, loaded->job, loaded->assistant.goal);
  std::string prompt = build_execution_prompt(loaded->assistant, loaded->job, loaded->memories, task);
  const std::string_view trigger_text = trigger == DispatchTrigger::scheduled ? "scheduled" : "manual";
  auto recording = utils::run_blocking([&] {
    return AiAssistantExecution::create(pool, db::models::CreateExecution{.assistant_id = assistant_id,
                                                                          .trigger_type = std::string(trigger_text),
                                                                          .cron_job_id = cron_job_id,
                                                                          .prompt_used = prompt});
  });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return std::unexpected(AiAgentError{Kind::Database, recorded.error().to_string()});
  const AiAssistantExecution& execution = *recorded;

  // From here every failure finishes the run first.
  // Only the agents' own keys ("CURSOR" too); "claude_code" is no agent here.
  const std::string& profile_text = loaded->assistant.executor_profile_id;
  auto agent = utils::json::from_text<executors::BaseCodingAgent>(profile_text);
  std::optional<AiAgentError> refused;
  std::optional<executors::ExecutorProfileId> profile;
  if (!agent) {
    refused = AiAgentError{Kind::UnknownExecutor, profile_text};
  } else {
    // A check only: the agent is started from the profile.
    profile = executors::ExecutorProfileId::for_agent(*agent);
    if (!executors::ExecutorConfigs::get_cached().get_coding_agent(*profile))
      refused = AiAgentError{Kind::UnknownExecutor, executors::to_string(*profile)};
  }
  if (refused) {
    auto failing = ai_agent_dispatcher_fail(pool_, execution.id, refused->to_string());
    co_await std::move(failing);
    co_return std::unexpected(std::move(*refused));
  }

  const fs::path dir = working_dir(assistant_id);
  auto making = utils::run_blocking([&dir]() -> std::error_code {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir, ec))) return {};
    fs::create_directories(dir, ec);
    return ec;
  });
  if (auto made = co_await std::move(making)) {
    AiAgentError error{Kind::Io, made.message()};
    auto failing = ai_agent_dispatcher_fail(pool_, execution.id, error.to_string());
    co_await std::move(failing);
    co_return std::unexpected(std::move(error));
  }

  executors::ExecutionEnv env({}, false, "", "English");
  env.insert("ZELQO_ASSISTANT_ID", assistant_id);
  env.insert("ZELQO_EXECUTION_ID", execution.id);
  const auto backend_url = ai_agent_dispatcher_backend_url();
  if (backend_url) env.insert("ZELQO_BACKEND_URL", *backend_url);
  env.insert(std::string(utils::kApiTokenVar), utils::api_token());
  // The agent reaches its tools through the task server in butler mode.
  if (auto binary = butler_mcp_server_binary())
    env.mcp_servers.insert_or_assign(
        kButlerMcpServerName,
        std::make_shared<const nlohmann::ordered_json>(butler_mcp_server_entry(*binary, env, backend_url)));

  // The assistants' consent goes through their approval queue, which the prompt makes the agent use.
  const executors::CodingAgentInitialRequest request{std::move(prompt), *profile, std::nullopt};
  auto spawning =
      executors::spawn_action(request, dir, std::make_shared<executors::NoopExecutorApprovalService>(), std::move(env));
  auto spawned = co_await std::move(spawning);
  if (!spawned) {
    const std::string cause = spawned.error().to_string();
    AiAgentError error{Kind::Executor, "Spawn failed: " + cause};
    auto failing = ai_agent_dispatcher_fail(pool_, execution.id, error.value);
    co_await std::move(failing);
    spdlog::error("Failed to spawn AI agent executor assistant_id={} error={}", assistant_id, cause);
    co_return std::unexpected(std::move(error));
  }

  // Should the backend be killed, the next start finds the group here and ends it.
  const auto identity =
      spawned->child.process_group() ? utils::identify_group(*spawned->child.process_group()) : std::nullopt;
  auto refreshing = utils::run_blocking([&] {
    if (identity)
      if (auto recorded = AiAssistantExecution::record_group(pool, execution.id, *identity); !recorded)
        spdlog::warn("Failed to record the process group of AI agent execution {}: {}", execution.id,
                     recorded.error().to_string());
    return AiAssistantExecution::update_status(pool, execution.id, "running");
  });
  co_await std::move(refreshing);  // only `updated_at` changes; a failure is ignored

  for (int fd : {spawned->child.take_stdout(), spawned->child.take_stderr()})
    if (fd >= 0) tasks_.spawn(executor_, ai_agent_dispatcher_drain(fd), "AI agent output drain");
  auto stop = register_run(execution.id);
  auto watcher = tasks_.spawn(executor_,
                              monitor_exit(shared_from_this(), execution.id, loaded->assistant.name,
                                           std::move(*spawned), std::move(stop)),
                              "AI agent exit monitor");
  set_watcher(execution.id, std::move(watcher));
  spdlog::info("AI agent execution dispatched assistant_id={} execution_id={} trigger={}", assistant_id, execution.id,
               trigger_text);
  co_return std::move(*recorded);
}

awaitable<std::expected<std::string, std::string>> AiAgentDispatcher::dispatch(std::string assistant_id,
                                                                               std::optional<std::string> cron_job_id,
                                                                               std::optional<std::string> task_text,
                                                                               DispatchTrigger trigger) {
  auto dispatching = dispatch_execution(std::move(assistant_id), std::move(cron_job_id), std::move(task_text), trigger);
  auto execution = co_await std::move(dispatching);
  if (!execution) co_return std::unexpected(execution.error().to_string());
  co_return std::move(execution->id);
}

awaitable<void> AiAgentDispatcher::monitor_exit(std::shared_ptr<AiAgentDispatcher> self, std::string execution_id,
                                                std::string assistant_name, executors::SpawnedChild child,
                                                std::shared_ptr<utils::Latch> stop) {
  using namespace asio::experimental::awaitable_operators;
  bool completed = false;
  const auto poll = self->timings_.exit_poll;
  if (child.exit_signal) {
    // The turn's end as the agent reports it, while its process may live on;
    // or the process's end, should a descendant keep the report's pipe open.
    auto reported = child.exit_signal->receive();
    auto exited = ai_agent_dispatcher_exit(child.child, *stop, poll);
    auto race = std::move(reported) || std::move(exited);
    auto first = co_await std::move(race);
    if (const auto* result = std::get_if<0>(&first))
      completed = *result && **result == executors::ExecutorExitResult::Success;
    else if (const auto& status = std::get<1>(first))
      completed = status->success();
  } else {
    auto exiting = ai_agent_dispatcher_exit(child.child, *stop, poll);
    auto status = co_await std::move(exiting);
    completed = status && status->success();
  }

  // An agent whose turn is over would run on with every tool approved, and
  // what an exited one left in its group would outlive the run.
  const auto timing = self->timings_.kill;
  auto killing = utils::run_blocking([&child, timing] { return utils::kill_process_group(child.child, timing); });
  if (auto killed = co_await std::move(killing); !killed)
    spdlog::warn("Failed to stop the process group of AI agent execution {}: {}", execution_id,
                 killed.error().message());

  const std::string_view status = completed ? "completed" : "failed";
  const std::string finished_at = utils::format_rfc3339_offset(utils::now_utc());
  auto finishing = utils::run_blocking([&]() -> std::expected<void, db::DbError> {
    auto finished = AiAssistantExecution::finish(self->pool_, execution_id, status, finished_at, std::nullopt,
                                                 std::nullopt, std::nullopt);
    if (!finished) return finished;
    return AiAssistantExecution::forget_group(self->pool_, execution_id);
  });
  if (auto finished = co_await std::move(finishing); !finished)
    spdlog::warn("Failed to record the end of AI agent execution {}: {}", execution_id, finished.error().to_string());
  spdlog::info("AI agent execution finished execution_id={} assistant={} status={}", execution_id, assistant_name,
               status);
  self->unregister_run(execution_id);
}

std::shared_ptr<utils::Latch> AiAgentDispatcher::register_run(const std::string& execution_id) {
  auto stop = std::make_shared<utils::Latch>();
  std::lock_guard lock(mutex_);
  if (closed_) stop->open();
  running_.insert_or_assign(execution_id, Running{stop, std::nullopt});
  return stop;
}

void AiAgentDispatcher::set_watcher(const std::string& execution_id, utils::TaskHandle watcher) {
  std::lock_guard lock(mutex_);
  if (auto it = running_.find(execution_id); it != running_.end()) it->second.watcher = std::move(watcher);
}

void AiAgentDispatcher::unregister_run(const std::string& execution_id) {
  std::lock_guard lock(mutex_);
  running_.erase(execution_id);
}

awaitable<void> AiAgentDispatcher::stop_running_agents() {
  std::vector<utils::TaskHandle> watchers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, run] : running_) {
      run.stop->open();
      if (run.watcher) watchers.push_back(*run.watcher);
    }
  }
  for (const auto& watcher : watchers) {
    auto waiting = watcher.wait();
    co_await std::move(waiting);
  }
}

awaitable<void> AiAgentDispatcher::shutdown(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  auto stopping = stop_running_agents();
  co_await std::move(stopping);
  // The watchers have recorded their runs; the drains of pipes a stray
  // descendant still holds open are cut short.
  auto finishing = tasks_.wait(limit);
  co_await std::move(finishing);
  tasks_.stop();
  auto ending = tasks_.wait(limit);
  if (!co_await std::move(ending))
    spdlog::error("{} tasks of the AI agent dispatcher still running {} ms after their stop", tasks_.size(),
                  limit.count());
}

}  // namespace zq::services::ai_agent
