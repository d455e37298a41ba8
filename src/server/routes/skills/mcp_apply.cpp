// The MCP state step. The enabled "mcp" rows are the MCP state: the skill
// host's server list is built from them at each reload, so applying writes
// no agent configuration file and only reports what is enabled.
#include "db/models/skill.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::skills {

std::expected<void, db::DbError> apply_mcp_to_agents(const db::Pool& pool) {
  auto rows = db::models::SkillConfig::find_enabled_mcp(pool);
  if (!rows) return std::unexpected(rows.error());
  spdlog::info("MCP apply requested: DB-backed mode active, {} enabled MCP server(s) in database", rows->size());
  return {};
}

awaitable<http::Response> apply_mcp_config(const AppState& state, http::Request&) {
  auto op = blocking([&] { return apply_mcp_to_agents(state.db.pool()); });
  auto applied = co_await std::move(op);
  if (!applied) co_return ApiError(applied.error()).into_response();
  co_return ok(std::string("MCP state applied (database-backed mode; no agent config files written)"));
}

}  // namespace zq::server::routes::skills
