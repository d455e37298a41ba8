// The configuration-row routes: list, read, save and delete a skill's row.
// They change rows only; the skill host sees the change at its next reload.
#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "services/skills/skills/skill_host_manager.h"

#include <spdlog/spdlog.h>

namespace zq::server::routes::skills {

using db::models::SkillConfig;

// Null counts as absent; `config_json` is JSON text, never an object.
struct UpsertSkillPayload {
  std::optional<std::string> config_json{};
  std::optional<bool> enabled{};
  std::optional<std::string> skill_type{};
  std::optional<std::string> agent_profiles{};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpsertSkillPayload, (), (config_json, enabled, skill_type, agent_profiles))

namespace {

// Whether the running skill host registers the skill as one of its own.
bool configs_is_bundled(const AppState& state, std::string_view skill_id) {
  auto manager = state.skill_host->manager();
  if (!manager) return false;
  const auto registry = manager->registry();
  for (const auto& plugin : registry.plugins)
    if (plugin.id == skill_id) return plugin.origin == "bundled";
  return false;
}

}  // namespace

std::optional<ApiError> skill_missing(const db::Pool& pool, const std::string& skill_id) {
  auto row = SkillConfig::find_by_id(pool, skill_id);
  if (!row) return ApiError(row.error());
  if (!*row) return ApiError::not_found("Skill not found");
  return std::nullopt;
}

awaitable<http::Response> list_skills(const AppState& state, http::Request&) {
  auto op = blocking([&] { return SkillConfig::find_all(state.db.pool()); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_skill(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&] { return SkillConfig::find_by_id(state.db.pool(), *skill_id); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> upsert_skill(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto body = http::json_body<UpsertSkillPayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<SkillConfig, db::DbError> {
    auto row = SkillConfig::upsert(state.db.pool(), {.skill_id = *skill_id,
                                                     .config_json = std::move(body->config_json),
                                                     .enabled = body->enabled,
                                                     .skill_type = std::move(body->skill_type),
                                                     .agent_profiles = std::move(body->agent_profiles)});
    // The row after the upsert decides: a row that stopped being "mcp" does not count.
    if (row && row->skill_type == "mcp")
      if (auto applied = apply_mcp_to_agents(state.db.pool()); !applied)
        spdlog::warn("failed to apply MCP config state: {}", applied.error().message());
    return row;
  });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> delete_skill(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  if (configs_is_bundled(state, *skill_id))
    co_return ApiError::bad_request("Cannot delete bundled skills. Use disable instead.").into_response();
  auto op = blocking([&]() -> std::expected<void, ApiError> {
    const auto& pool = state.db.pool();
    auto row = SkillConfig::find_by_id(pool, *skill_id);
    if (!row) return std::unexpected(ApiError(row.error()));
    const bool mcp = *row && (*row)->skill_type == "mcp";
    // The tokens first: the row's cascade takes the accounts that name them,
    // so a token left now would outlive its skill. Without them gone the row stays.
    if (auto tokens = db::models::delete_skill_account_tokens(pool, *skill_id); !tokens)
      return std::unexpected(credential_store_error(tokens.error()));
    auto deleted = SkillConfig::delete_(pool, *skill_id);
    if (!deleted) return std::unexpected(ApiError(deleted.error()));
    if (*deleted == 0) return std::unexpected(ApiError::not_found("Skill not found"));
    if (mcp)
      if (auto applied = apply_mcp_to_agents(pool); !applied)
        spdlog::warn("failed to apply MCP config state after delete: {}", applied.error().message());
    return {};
  });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return deleted.error().into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::skills
