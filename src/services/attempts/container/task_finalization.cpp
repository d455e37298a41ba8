// The end of a task's work: the task goes to review, the user hears of it,
// and the scheduler is asked to start what waits.
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "db/models/task.h"
#include "services/app/notification/texts.h"
#include "services/attempts/container/container_service.h"
#include "utils/async/runtime.h"
#include "utils/text/debug_optional.h"
#include "utils/text/text.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcessStatus;
using db::models::TaskStatus;

}  // namespace

// The context is a snapshot taken by value, so it stays valid across the awaits. A killed run
// still sends its task to review, but ends before the notification and the scheduler's nudge.
awaitable<void> ContainerService::finalize_task(db::models::ExecutionContext context) {
  const db::Pool& pool = db().pool();
  const auto& task = context.task;
  // The status is read again because the task may have been closed while the run was at work: if
  // the snapshot says in progress and the row says done, it stays done. When the row can't be read
  // or found, the snapshot's status decides.
  auto reloading = utils::run_blocking([&] {
    auto found = db::models::Task::find_by_id(pool, task.id);
    const TaskStatus status = found && *found ? (*found)->status : task.status;
    if (status != TaskStatus::done && status != TaskStatus::cancelled) {
      if (auto moved = db::models::Task::update_status(pool, task.id, TaskStatus::inreview); !moved)
        spdlog::error("Failed to update task status to InReview: {}", moved.error().to_string());
    }
  });
  co_await std::move(reloading);

  const auto status = context.execution_process.status;
  if (status == ExecutionProcessStatus::killed) co_return;
  // What is left besides these two is a process not yet at its end, for which a message of success
  // or failure would be untrue.
  if (status != ExecutionProcessStatus::completed && status != ExecutionProcessStatus::failed) {
    spdlog::warn("Tried to notify workspace completion for {} but process is still running!",
                 context.workspace.id.to_string());
    co_return;
  }

  const std::string locale =
      config().read([](const config::Config& settings) { return notification::notification_locale(settings); });
  std::string title = std::string(notification::i18n::task_complete(locale)) + ": " + task.title;
  const bool completed = status == ExecutionProcessStatus::completed;
  std::string message = std::string(completed ? "✅ '" : "❌ '") + task.title + "' " +
                        std::string(completed ? notification::i18n::completed_successfully(locale)
                                              : notification::i18n::execution_failed(locale)) +
                        "\nBranch: " + utils::debug_quoted(context.workspace.branch) +
                        "\nExecutor: " + utils::debug_optional(context.session.executor);
  // The notifier is optional; without one the scheduler is still asked to start the next task.
  if (hooks().notifier) {
    auto notifying = hooks().notifier->notify(std::move(title), std::move(message));
    co_await std::move(notifying);
  }
  // Spawned instead of awaited, so that a slow scheduler, which may take up to the ten-second
  // limit of the request, doesn't delay the end of this task.
  const auto ex = co_await boost::asio::this_coro::executor;
  tasks().spawn(ex, trigger_task_scheduler(), "trigger_task_scheduler");
}

}  // namespace zq::services::container
