#include "services/skills/skills/plugins_config.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "db/models/memory.h"
#include "db/models/skill.h"
#include "services/skills/skills/memory_plugin.h"

namespace zq::services::skills {

using Json = nlohmann::ordered_json;

std::expected<std::optional<std::string>, std::string> stored_memory_mode(const db::Pool& pool) {
  auto mode = db::models::get_memory_meta(pool, db::models::kMemoryModeKey);
  if (!mode) return std::unexpected(mode.error().message());
  return std::move(*mode);
}

utils::json::Value build_plugins_config(const db::Pool& pool, std::optional<utils::json::Value> base,
                                        const MemoryModeReader& memory_mode) {
  Json config = base ? base->get() : Json::object();
  auto rows = db::models::SkillConfig::find_all(pool);
  if (!rows) {
    spdlog::warn("failed to read skill configs from db: {}", rows.error().message());
    return utils::json::Value(std::move(config));
  }
  if (rows->empty() || !config.is_object()) return utils::json::Value(std::move(config));

  Json entries = Json::object();
  for (const auto& row : *rows) {
    if (row.skill_type == "mcp") continue;
    Json parsed = Json::parse(row.config_json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) parsed = Json::object();
    entries[row.skill_id] = Json{{"enabled", row.enabled}, {"config", std::move(parsed)}};
  }

  auto& plugins = config["plugins"];
  if (plugins.is_null()) plugins = Json::object();
  if (!plugins.is_object()) return utils::json::Value(std::move(config));

  std::string memory(kFileMemoryPlugin);
  if (auto mode = memory_mode(pool); !mode)
    spdlog::warn("failed to read memory.mode from memory_meta: {}", mode.error());
  else if (*mode == "vector")
    memory = kVectorMemoryPlugin;
  auto& slots = plugins["slots"];
  if (slots.is_null()) slots = Json::object();
  if (slots.is_object()) slots["memory"] = memory;

  auto& stored = plugins["entries"];
  if (stored.is_null()) stored = Json::object();
  if (stored.is_object())
    for (auto& [id, entry] : entries.items())
      if (!stored.contains(id)) stored[id] = std::move(entry);
  return utils::json::Value(std::move(config));
}

}  // namespace zq::services::skills
