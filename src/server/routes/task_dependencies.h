// Task dependency routes under /task-dependencies: the edges of a task or of
// an execution plan, and creating and deleting edges. Thin: the table's own
// rules are the only checks. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::task_dependencies {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::task_dependencies
