// The typed record patches of the change feed: one JSON Patch operation on a
// collection document keyed by record id ("/tasks/<id>", "/projects/<id>",
// "/workspaces/<id>", "/execution_processes/<id>"), or on the one scratch
// record a scratch stream follows ("/scratch"). Values are the records as
// their own writers produce them. Pure functions; thread-safe.
#pragma once

#include "db/models/execution_process.h"
#include "db/models/project.h"
#include "db/models/scratch.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "utils/async/log_msg.h"
#include "utils/values/uuid.h"

#include <string>

namespace zq::services::events {

using JsonPatch = utils::LogMsg::JsonPatch;

std::string task_path(const utils::Uuid& id);
std::string project_path(const utils::Uuid& id);
std::string workspace_path(const utils::Uuid& id);
std::string execution_process_path(const utils::Uuid& id);

namespace task_patch {
JsonPatch add(const db::models::TaskWithAttemptStatus& task);
JsonPatch replace(const db::models::TaskWithAttemptStatus& task);
JsonPatch remove(const utils::Uuid& id);
}  // namespace task_patch

namespace project_patch {
JsonPatch add(const db::models::Project& project);
JsonPatch replace(const db::models::Project& project);
JsonPatch remove(const utils::Uuid& id);
}  // namespace project_patch

namespace workspace_patch {
JsonPatch add(const db::models::WorkspaceWithStatus& workspace);
JsonPatch replace(const db::models::WorkspaceWithStatus& workspace);
JsonPatch remove(const utils::Uuid& id);
}  // namespace workspace_patch

namespace execution_process_patch {
JsonPatch add(const db::models::ExecutionProcess& process);
JsonPatch replace(const db::models::ExecutionProcess& process);
JsonPatch remove(const utils::Uuid& id);
}  // namespace execution_process_patch

namespace scratch_patch {
JsonPatch add(const db::models::Scratch& scratch);
JsonPatch replace(const db::models::Scratch& scratch);
// A "replace" of "/scratch" with the tombstone {"id", "payload": {"type"}, "deleted": true}.
JsonPatch remove(const utils::Uuid& id, const std::string& scratch_type);
}  // namespace scratch_patch

}  // namespace zq::services::events
