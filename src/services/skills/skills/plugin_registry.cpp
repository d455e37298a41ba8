#include "services/skills/skills/plugin_registry.h"

#include <nlohmann/json.hpp>

#include "utils/json/record.h"

namespace zq::services::skills {

std::optional<CachedPluginRegistry> CachedPluginRegistry::read(const utils::json::Value& value) {
  auto registry = utils::json::from_ordered_json<CachedPluginRegistry>(value.get());
  if (!registry) return std::nullopt;
  return std::move(*registry);
}

}  // namespace zq::services::skills
