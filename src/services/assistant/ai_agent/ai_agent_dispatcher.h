// AiAgentDispatcher: turns one run of a stored assistant into a coding agent
// started outside the attempt machinery (no task, workspace or process rows)
// in `<data dir>/agent-workspaces/<assistant id>`, with the execution prompt,
// the assistant's ids in its environment and the assistant tools among its MCP
// servers, and watches it until it ends, recording the outcome on its
// AiAssistantExecution. Built once by the deployment and shared by the
// assistants' cron handler and the plan scheduler. Its watchers and output
// drains are its own tasks; `stop_running_agents` and `shutdown` end them.
// Thread-safe: the running agents' stop latches are guarded by `mutex_`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "db/models/ai_assistant_execution.h"
#include "db/pool.h"
#include "executors/spawned_child.h"
#include "services/assistant/ai_agent/agent_dispatch.h"
#include "services/assistant/ai_agent/ai_agent_error.h"
#include "utils/async/latch.h"
#include "utils/async/task_group.h"
#include "utils/process/process.h"

namespace zq::services::ai_agent {

// The watcher's pauses; tests shorten them.
struct DispatcherTimings {
  std::chrono::milliseconds exit_poll{250};  // between checks of whether an agent's process exited
  utils::KillTiming kill{};                  // stopping a finished run's process group
};

class AiAgentDispatcher final : public AgentDispatch, public std::enable_shared_from_this<AiAgentDispatcher> {
 public:
  // The watchers and drains run on `executor` (the server runtime).
  static std::shared_ptr<AiAgentDispatcher> create(db::Pool pool, std::filesystem::path data_dir,
                                                   utils::Executor executor, DispatcherTimings timings = {});

  // Records the run and starts its agent; returns the execution as recorded
  // ("running") once the agent has started. Refusals before the record leave
  // none; failures after it finish it "failed" with the error's message.
  // A given task text takes the place of the job's payload and the goal.
  boost::asio::awaitable<std::expected<db::models::AiAssistantExecution, AiAgentError>> dispatch_execution(
      std::string assistant_id, std::optional<std::string> cron_job_id, std::optional<std::string> task_text,
      DispatchTrigger trigger);

  // The same, as the execution's id or the error's message.
  boost::asio::awaitable<std::expected<std::string, std::string>> dispatch(std::string assistant_id,
                                                                           std::optional<std::string> cron_job_id,
                                                                           std::optional<std::string> task_text,
                                                                           DispatchTrigger trigger) override;

  // Where every run of the assistant works.
  std::filesystem::path working_dir(std::string_view assistant_id) const;

  // Stops the process group of every running agent (their runs end
  // "failed") and completes once their watchers have recorded that.
  boost::asio::awaitable<void> stop_running_agents();
  // Agents started from here on are stopped at once; the running ones are
  // stopped, then every task of the dispatcher ends, each wait at most `limit`.
  boost::asio::awaitable<void> shutdown(std::chrono::milliseconds limit);

 private:
  AiAgentDispatcher(db::Pool pool, std::filesystem::path data_dir, utils::Executor executor, DispatcherTimings timings)
      : pool_(std::move(pool)), data_dir_(std::move(data_dir)), executor_(std::move(executor)), timings_(timings) {}

  struct Running {
    std::shared_ptr<utils::Latch> stop;        // opened to stop the agent
    std::optional<utils::TaskHandle> watcher;  // set once started
  };

  // The stop latch of a started run, opened at once when the dispatcher is closed.
  std::shared_ptr<utils::Latch> register_run(const std::string& execution_id);
  void set_watcher(const std::string& execution_id, utils::TaskHandle watcher);
  void unregister_run(const std::string& execution_id);

  // Waits for the end of the agent's turn (its exit signal) or of its
  // process, or for a stop; then stops its process group, finishes the
  // execution and lets the child go.
  static boost::asio::awaitable<void> monitor_exit(std::shared_ptr<AiAgentDispatcher> self, std::string execution_id,
                                                   std::string assistant_name, executors::SpawnedChild child,
                                                   std::shared_ptr<utils::Latch> stop);

  db::Pool pool_;  // a shared handle
  std::filesystem::path data_dir_;
  utils::Executor executor_;
  DispatcherTimings timings_;
  // Watchers and the drains of the agents' output.
  utils::TaskGroup tasks_;
  mutable std::mutex mutex_;
  bool closed_ = false;                     // guarded by mutex_
  std::map<std::string, Running> running_;  // by execution id; guarded by mutex_
};

}  // namespace zq::services::ai_agent
