// The plugin list and the reload. The list is the running host's cached
// registry or, with no host, the enabled app skills from the database; the
// reload runs the shared reload sequence and answers the host's reply.
#include "db/models/skill_metadata.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/host_call.h"
#include "services/skills/reload_sequence.h"
#include "services/skills/skill_host_manager.h"
#include "utils/text.h"

#include <algorithm>

namespace zq::server::routes::skills {

using services::skills::CachedPluginRecord;
using services::skills::CachedPluginRegistry;

struct ReloadSkillsPayload {
  std::optional<utils::json::Value> config{};  // null: no starting configuration
  std::optional<std::string> workspace_dir{};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ReloadSkillsPayload, (), (config, workspace_dir))

namespace {

// An enabled app skill as the host would list it, marked as read from the database.
CachedPluginRecord plugins_from_app_skill(db::models::AppSkillSummary skill) {
  CachedPluginRecord record{.id = std::move(skill.skill_id), .name = std::move(skill.name)};
  record.enabled = skill.enabled;
  record.status = "db-cached";
  record.has_ui = true;
  record.icon_label = std::move(skill.icon_label);
  record.ui_entry = std::move(skill.ui_entry);
  std::string_view rest = skill.capabilities;
  for (;;) {
    const auto comma = rest.find(',');
    const auto piece = utils::trim_whitespace(rest.substr(0, comma));
    if (!piece.empty()) record.capabilities.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return record;
}

}  // namespace

awaitable<http::Response> list_plugins(const AppState& state, http::Request&) {
  if (auto manager = state.skill_host->manager()) co_return ok(manager->registry());
  auto op = blocking([&] { return db::models::AppSkillSummary::list_enabled(state.db.pool()); });
  auto skills = co_await std::move(op);
  CachedPluginRegistry registry;
  if (skills)  // a failed read lists nothing
    for (auto& skill : *skills) registry.plugins.push_back(plugins_from_app_skill(std::move(skill)));
  co_return ok(std::move(registry));
}

awaitable<http::Response> reload_skills(const AppState& state, http::Request& req) {
  auto body = http::json_body<ReloadSkillsPayload>(req);
  if (!body) co_return std::move(body.error());
  auto manager = state.skill_host->manager();
  if (!manager) co_return skill_host_error(services::skills::SkillError::not_started()).into_response();
  auto workspace = body->workspace_dir ? std::move(body->workspace_dir) : services::skills::current_directory_text();
  auto reloading = services::skills::run_skill_reload(
      state.db.pool(), *manager,
      {.base_config = std::move(body->config), .workspace_dir = std::move(workspace), .register_builtin_mcp = true});
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) co_return skill_host_error(reloaded.error()).into_response();
  // The app skills the sync switched on show as loaded until the next reload
  // reports them; the reply stays the host's own.
  if (const auto& ids = reloaded->switched_on; !ids.empty())
    manager->patch_registry([&ids](CachedPluginRegistry& registry) {
      for (auto& plugin : registry.plugins)
        if (std::find(ids.begin(), ids.end(), plugin.id) != ids.end()) {
          plugin.enabled = true;
          plugin.status = "loaded";
          plugin.error.reset();
        }
    });
  co_return ok(std::move(reloaded->result));
}

}  // namespace zq::server::routes::skills
