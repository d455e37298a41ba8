// Task hook events: the JSON a skill sees of a task, and the background
// announcement of "task_created", "task_updated" and "task_deleted" to the
// skill host. Announcing never waits and never fails the request; with no
// skill host running nothing is sent. Thread-safe.
#pragma once

#include "db/models/task.h"
#include "services/skills/skills/skill_host.h"
#include "utils/async/task_group.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zq::server::routes {

// Keys taskId, title, description, status, externalItemId, externalSource,
// projectId, and previousStatus only when one is given.
nlohmann::ordered_json task_to_hook_json(const db::models::Task& task,
                                         std::optional<db::models::TaskStatus> previous_status = std::nullopt);

// Hands the event to the skill host in a task of `tasks`.
void spawn_task_hook(utils::TaskGroup& tasks, const utils::Executor& executor,
                     std::shared_ptr<services::skills::SkillHostHandle> handle, std::string hook_name,
                     nlohmann::ordered_json event);

}  // namespace zq::server::routes
