#include "server/routes/config/router.h"

#include "server/routes/config/handlers.h"
#include "server/routes/handler.h"

namespace zq::server::routes::config {

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/info", bind<get_user_system_info>(state))
      .put("/config", bind<update_config>(state))
      .get("/sounds/{sound}", bind<get_sound>(state))
      .get("/mcp-config", bind<get_mcp_servers>(state))
      .post("/mcp-config", bind<update_mcp_servers>(state))
      .get("/profiles", bind<get_profiles>(state))
      .put("/profiles", bind<update_profiles>(state))
      .get("/editors/check-availability", bind<check_editor_availability>(state))
      .get("/agents/check-availability", bind<check_agent_availability>(state))
      .get("/agents/available", bind<get_available_agents>(state))
      .get("/agents/slash-commands/ws", bind<stream_agent_slash_commands_ws>(state));
  return r;
}

}  // namespace zq::server::routes::config
