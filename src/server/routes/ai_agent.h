// The assistant routes under /ai-agent: assistants and their runs, their
// memories, and the approval queue between assistants and the user. The web
// UI and the assistant tools of task_tool_server call them. Stateless beyond
// AppState; every handler runs one or two statements on the pool.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::ai_agent {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::ai_agent
