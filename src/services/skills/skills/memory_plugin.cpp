#include "services/skills/skills/memory_plugin.h"

#include <nlohmann/json.hpp>

#include "services/skills/skills/reload_sequence.h"

namespace zq::services::skills {

using db::models::SkillConfig;

std::expected<std::optional<db::models::ProviderConfig>, db::DbError> find_memory_provider(
    const db::Pool& pool, std::string_view provider_id) {
  auto row = SkillConfig::find_by_id(pool, std::string(db::models::kProviderSkillPrefix) + std::string(provider_id));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return SkillConfig::parse_provider_config(**row);
}

std::expected<SkillConfig, db::DbError> configure_vector_memory(const db::Pool& pool, std::string_view provider_id) {
  const auto config = nlohmann::ordered_json{{"embeddingProvider", provider_id}}.dump();
  return SkillConfig::upsert(pool, {.skill_id = std::string(kVectorMemoryPlugin),
                                    .config_json = config,
                                    .enabled = true,
                                    .skill_type = "skill",
                                    .agent_profiles = std::nullopt});
}

boost::asio::awaitable<std::expected<void, SkillError>> reload_memory_slot(db::Pool pool, SkillHostManager& manager) {
  auto reloading = run_skill_reload(std::move(pool), manager, {.sync_rows = false});
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) co_return std::unexpected(reloaded.error());
  co_return std::expected<void, SkillError>{};
}

}  // namespace zq::services::skills
