// Settings routes: system information, the settings update, notification
// sounds, agent profiles, agents' MCP servers, which agents and editors are
// usable here, and an agent's slash commands as a live stream.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

namespace zq::server::routes::config {

http::Router router(const AppState& state);

}  // namespace zq::server::routes::config
