// The assistant routes under /ai-agent: assistants and their runs, their
// memories, the approval queue between assistants and the user, the butler
// chat and the butler's bootstrap. The web UI and the assistant tools of
// task_tool_server call them. Stateless beyond AppState, whose bootstrap
// object serialises the butler's set-up.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::ai_agent {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::ai_agent
