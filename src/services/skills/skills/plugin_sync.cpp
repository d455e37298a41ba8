#include "services/skills/skills/plugin_sync.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "db/models/skill.h"
#include "db/models/skill_metadata.h"

namespace zq::services::skills {

using db::models::SkillConfig;

bool plugin_is_synced(std::string_view id, const std::string* error) {
  return !id.starts_with("__") && !(error && *error == "overridden by global plugin");
}

PluginRowChange sync_plugin_row(const db::Pool& pool, const PluginRow& plugin, PluginRowRules rules) {
  auto row = SkillConfig::find_by_id(pool, plugin.id);
  if (!row && !rules.create_when_lookup_fails) return PluginRowChange::none;
  if (!row || !*row) {
    auto created = SkillConfig::upsert(pool, {.skill_id = std::string(plugin.id),
                                              .config_json = std::nullopt,
                                              .enabled = !plugin.says_off || plugin.has_ui,
                                              .skill_type = std::nullopt,
                                              .agent_profiles = std::nullopt});
    if (!created) {
      spdlog::warn("failed to sync plugin '{}' to db: {}", plugin.id, created.error().message());
      return PluginRowChange::none;
    }
    return PluginRowChange::created;
  }
  if (rules.leave_mcp_rows && (*row)->skill_type == "mcp") return PluginRowChange::none;
  if (plugin.has_ui && !(*row)->enabled) {
    (void)SkillConfig::upsert(pool, {.skill_id = std::string(plugin.id),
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
    if (!plugin_is_synced(plugin.id, plugin.error ? &*plugin.error : nullptr)) continue;
    // The configuration row first: the metadata row refers to it.
    const PluginRow row{.id = plugin.id, .has_ui = plugin.has_ui, .says_off = !plugin.enabled};
    enabled_any = sync_plugin_row(pool, row) == PluginRowChange::enabled_app_skill || enabled_any;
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

std::vector<std::string> sync_plugins_to_db(const utils::json::Value& reload_reply, const db::Pool& pool) {
  std::vector<std::string> switched_on;
  const auto& reply = reload_reply.get();
  if (!reply.is_object()) return switched_on;
  const auto plugins = reply.find("plugins");
  if (plugins == reply.end() || !plugins->is_array()) return switched_on;
  for (const auto& plugin : *plugins) {
    if (!plugin.is_object()) continue;
    const auto id = plugin.find("id");
    if (id == plugin.end() || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    const auto error = plugin.find("error");
    const std::string* error_text = error != plugin.end() && error->is_string() ? &error->get_ref<const std::string&>()
                                                                               : nullptr;
    if (!plugin_is_synced(text, error_text)) continue;
    // Only the booleans count: "true" as text is no UI.
    const auto flag = [&](const char* key, bool wanted) {
      const auto v = plugin.find(key);
      return v != plugin.end() && v->is_boolean() && v->get<bool>() == wanted;
    };
    const PluginRow row{.id = text, .has_ui = flag("hasUI", true), .says_off = flag("enabled", false)};
    if (sync_plugin_row(pool, row, {.create_when_lookup_fails = true, .leave_mcp_rows = true}) ==
        PluginRowChange::enabled_app_skill)
      switched_on.push_back(text);
  }
  return switched_on;
}

}  // namespace zq::services::skills
