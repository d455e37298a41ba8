/*
 * Turns a task into the JSON that skills receive and announces it to the skill host from a
 * background task. spawn_task_hook derives the context from the event and hands both to emit,
 * which looks up the manager only once it runs. Failures end in the log, so the request that
 * caused the event never sees them.
 */
#include "server/routes/task_hooks.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "services/skills/skills/skill_host_manager.h"

namespace zq::server::routes {

using db::models::TaskStatus;

namespace {

// Skills see statuses in their own spelling, not the database's.
const char* hook_status_name(TaskStatus s) {
  // There is no default case, so the compiler can warn when a status is added; the return below
  // serves values outside the enum.
  switch (s) {
    case TaskStatus::todo: return "Todo";
    case TaskStatus::inprogress: return "InProgress";
    case TaskStatus::inreview: return "InReview";
    case TaskStatus::done: return "Done";
    case TaskStatus::cancelled: return "Cancelled";
  }
  return "Todo";
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// All parameters are taken by value because the coroutine goes on after the request that started
// it is finished.
boost::asio::awaitable<void> emit(std::shared_ptr<services::skills::SkillHostHandle> handle, std::string name,
                                  nlohmann::ordered_json event, nlohmann::ordered_json context) {
  auto manager = handle->manager();
  if (!manager) co_return;
  auto sent = manager->emit_hook(name, utils::json::Value(std::move(event)), utils::json::Value(std::move(context)));
  auto result = co_await std::move(sent);
  if (!result) spdlog::warn("Failed to emit {}: {}", name, result.error().message());
}

}  // namespace

nlohmann::ordered_json task_to_hook_json(const db::models::Task& task, std::optional<TaskStatus> previous_status) {
  nlohmann::ordered_json j;
  j["taskId"] = task.id.to_string();
  j["title"] = task.title;
  j["description"] = optional_text(task.description);
  j["status"] = hook_status_name(task.status);
  j["externalItemId"] = optional_text(task.external_item_id);
  j["externalSource"] = optional_text(task.external_source);
  j["projectId"] = task.project_id.to_string();
  if (previous_status) j["previousStatus"] = hook_status_name(*previous_status);
  return j;
}

void spawn_task_hook(utils::TaskGroup& tasks, const utils::Executor& executor,
                     std::shared_ptr<services::skills::SkillHostHandle> handle, std::string hook_name,
                     nlohmann::ordered_json event) {
  nlohmann::ordered_json context;
  // Copies the ids before the event is moved away below; a key the event lacks becomes null.
  context["taskId"] = event.contains("taskId") ? event["taskId"] : nullptr;
  context["projectId"] = event.contains("projectId") ? event["projectId"] : nullptr;
  // The label needs its own copy: hook_name is moved in the same call, and the order in which
  // arguments are evaluated is not fixed.
  auto name = hook_name;
  tasks.spawn(executor, emit(std::move(handle), std::move(hook_name), std::move(event), std::move(context)),
              "task hook " + name);
}

}  // namespace zq::server::routes
