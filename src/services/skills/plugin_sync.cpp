#include "services/skills/plugin_sync.h"

#include <spdlog/spdlog.h>

#include "db/models/skill.h"
#include "db/models/skill_metadata.h"

namespace zq::services::skills {

using db::models::SkillConfig;

bool plugin_is_synced(const CachedPluginRecord& plugin) {
  return !plugin.id.starts_with("__") && plugin.error != "overridden by global plugin";
}

PluginRowChange sync_plugin_row(const db::Pool& pool, const CachedPluginRecord& plugin) {
  auto row = SkillConfig::find_by_id(pool, plugin.id);
  if (!row) return PluginRowChange::none;
  if (!*row) {
    auto created = SkillConfig::upsert(pool, {.skill_id = plugin.id,
                                              .config_json = std::nullopt,
                                              .enabled = plugin.enabled || plugin.has_ui,
                                              .skill_type = std::nullopt,
                                              .agent_profiles = std::nullopt});
    if (!created) {
      spdlog::warn("failed to sync plugin '{}' to db: {}", plugin.id, created.error().message());
      return PluginRowChange::none;
    }
    return PluginRowChange::created;
  }
  if (plugin.has_ui && !(*row)->enabled) {
    (void)SkillConfig::upsert(pool, {.skill_id = plugin.id,
                                     .config_json = std::nullopt,
                                     .enabled = true,
                                     .skill_type = std::nullopt,
                                     .agent_profiles = std::nullopt});
    return PluginRowChange::enabled_app_skill;
  }
  return PluginRowChange::none;
}

bool sync_plugins_to_db(const CachedPluginRegistry& registry, const db::Pool& pool) {
  bool enabled_any = false;
  for (const auto& plugin : registry.plugins) {
    if (!plugin_is_synced(plugin)) continue;
    // The configuration row first: the metadata row refers to it.
    enabled_any = sync_plugin_row(pool, plugin) == PluginRowChange::enabled_app_skill || enabled_any;
    std::string capabilities;
    for (const auto& c : plugin.capabilities) capabilities += (capabilities.empty() ? "" : ",") + c;
    (void)db::models::SkillMetadata::upsert(pool, {.skill_id = plugin.id,
                                                   .name = plugin.name,
                                                   .description = plugin.description.value_or(""),
                                                   .version = plugin.version.value_or("0.0.0"),
                                                   .has_ui = plugin.has_ui,
                                                   .ui_entry = plugin.ui_entry,
                                                   .icon_path = plugin.icon_path,
                                                   .icon_label = plugin.icon_label,
                                                   .brand_slug = plugin.brand_slug,
                                                   .has_python = plugin.has_python,
                                                   .capabilities = std::move(capabilities)});
  }
  return enabled_any;
}

}  // namespace zq::services::skills
