/*
 * Keeps a text that is tagged and shaped as version 8; otherwise passes the same text to the
 * version 7 chain, upgrades the record it returns and hands on its fallback flag.
 */
#include "services/app/config/versions/v8.h"

#include <spdlog/spdlog.h>

#include "services/app/config/versions/carry_over.h"
#include "utils/json/record.h"

namespace zq::services::config::v8 {

ChainResult<Config> Config::from(std::string_view text) {
  if (auto current = utils::json::from_json<Config>(text); current && current->config_version == "v8")
    return {std::move(*current)};

  auto [old, fell_back] = v7::Config::from(text);
  // Read before `old` is moved from; an unset choice becomes true, while false stays false.
  const bool analytics_enabled = old.analytics_enabled.value_or(true);
  Config c;
  carry_over(std::move(old), c);
  c.config_version = "v8";
  c.analytics_enabled = analytics_enabled;
  spdlog::info("Config upgraded to v8");
  return {std::move(c), fell_back};
}

}  // namespace zq::services::config::v8
