#include <nlohmann/json.hpp>

#include "db/models/skill.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/host_call.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "services/skills/skills/reload_sequence.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/fs/assets.h"

namespace zq::server::routes::skills {

using services::marketplace::MarketplaceError;
using services::skills::SkillError;

namespace {

struct AutoInstallPayload {
  std::string package_id;
  std::optional<std::string> config_json;  // a starting plugin configuration, as JSON text
};
BOOST_DESCRIBE_STRUCT(AutoInstallPayload, (), (package_id, config_json))

struct AutoInstallResult {
  bool success = true;
  std::string skill_id;
  std::vector<std::string> tools;
  bool config_required = false;
  bool has_ui = false;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(AutoInstallResult, (), (success, skill_id, tools, config_required, has_ui, message))

}  // namespace

// The catalog package installed, the host's plugins reloaded and the rows
// brought in line, the package's row switched on, and its loaded plugin described.
awaitable<http::Response> auto_install(const AppState& state, http::Request& req) {
  auto body = http::json_body<AutoInstallPayload>(req);
  if (!body) co_return std::move(body.error());
  auto installing = long_blocking([&state, id = body->package_id]()
                                 -> std::expected<db::models::MarketplaceInstallResult, MarketplaceError> {
    std::filesystem::path data_dir;
    try {
      data_dir = utils::asset_dir();
    } catch (const std::exception& e) {
      return std::unexpected(MarketplaceError{MarketplaceError::Kind::Io, e.what()});
    }
    return services::marketplace::MarketplaceService::install_extension(state.db.pool(), id, data_dir,
                                                                        state.marketplace);
  });
  auto installed = co_await std::move(installing);
  if (!installed) co_return ApiError::internal(installed.error().to_string()).into_response();

  auto manager = state.skill_host->manager();
  if (!manager) co_return skill_host_error(SkillError::not_started()).into_response();
  services::skills::SkillReload reload;
  if (body->config_json)
    if (auto parsed = utils::json::parse_ordered(*body->config_json)) reload.base_config = utils::json::Value(*parsed);
  auto reloading = services::skills::run_skill_reload(state.db.pool(), *manager, std::move(reload));
  auto reloaded = co_await std::move(reloading);
  manager.reset();
  if (!reloaded) co_return skill_host_error(reloaded.error()).into_response();

  auto enabling = blocking([&state, id = body->package_id] {
    return db::models::SkillConfig::upsert(state.db.pool(), {.skill_id = id, .enabled = true});
  });
  auto enabled = co_await std::move(enabling);
  (void)enabled;  // as the configuration routes' rules leave it

  AutoInstallResult result;
  result.skill_id = installed->package_id;
  result.message = "Successfully installed v" + installed->version;
  if (auto now = state.skill_host->manager()) {
    for (const auto& p : now->registry().plugins) {
      if (p.id != body->package_id) continue;
      result.tools = p.tool_names;
      result.config_required = p.config_json_schema.has_value();
      result.has_ui = p.has_ui;
      break;
    }
  }
  co_return ok(std::move(result));
}

}  // namespace zq::server::routes::skills
