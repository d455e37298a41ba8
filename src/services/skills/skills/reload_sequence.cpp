/*
 * Runs one skill reload as a coroutine of three awaited stages: database reads on the blocking
 * pool, the call to the host, then database writes on the blocking pool. The parameters live in
 * the coroutine's frame, so the blocking tasks can use them by reference while the coroutine is
 * suspended. A host error ends the sequence before the last stage, and the reply is moved out only
 * after that stage has read it.
 */
#include "services/skills/skills/reload_sequence.h"

#include <filesystem>
#include <functional>
#include <system_error>

#include "services/skills/skills/mcp_servers.h"
#include "services/skills/skills/plugin_sync.h"
#include "services/skills/skills/plugins_config.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::services::skills {

namespace asio = boost::asio;

namespace {

struct ReloadSequenceParams {
  utils::json::Value config;
  std::vector<utils::json::Value> mcp_servers;
};

}  // namespace

asio::awaitable<std::expected<SkillReloadOutcome, SkillError>> run_skill_reload(db::Pool pool,
                                                                                SkillHostManager& manager,
                                                                                SkillReload reload) {
  // Both reads share one task; base_config is moved from here, so nothing later may read it.
  auto building = utils::run_blocking(std::function<ReloadSequenceParams()>([&pool, &reload] {
    auto config = build_plugins_config(pool, std::move(reload.base_config));
    return ReloadSequenceParams{std::move(config), build_mcp_servers_param(pool)};
  }));
  auto params = co_await std::move(building);

  // Copied now because the reload call below takes workspace_dir away; it stays empty unless
  // registration was asked for and a directory was given.
  std::optional<std::filesystem::path> builtin_dir;
  if (reload.register_builtin_mcp && reload.workspace_dir) builtin_dir = *reload.workspace_dir;
  auto reloading = manager.reload_skills(std::move(reload.workspace_dir), std::move(params.mcp_servers),
                                         std::move(params.config));
  auto result = co_await std::move(reloading);
  if (!result) co_return std::unexpected(result.error());

  if (!reload.sync_rows) co_return SkillReloadOutcome{std::move(*result), {}};
  auto syncing = utils::run_blocking(std::function<std::vector<std::string>()>([&pool, &result, &builtin_dir] {
    auto switched_on = sync_plugins_to_db(*result, pool);
    if (builtin_dir) sync_builtin_mcp_to_db(pool, *builtin_dir);
    return switched_on;
  }));
  auto switched_on = co_await std::move(syncing);
  co_return SkillReloadOutcome{std::move(*result), std::move(switched_on)};
}

}  // namespace zq::services::skills
