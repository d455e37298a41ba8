// The /api/task-attempts route family: attempts (workspaces) created,
// listed, read, activated, updated, linked to the shared API and deleted.
// Routes under /{id} get their Workspace from the loading layer, except
// /{id}/unlink, which works on the bare id. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::task_attempts {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::task_attempts
