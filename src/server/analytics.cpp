/*
 * Passes an event to the analytics service, and drops it silently when the settings or service is
 * null.
 */
#include "server/analytics.h"

#include <nlohmann/json.hpp>

namespace zq::server {

void Analytics::track_if_analytics_allowed(const std::string& event, const nlohmann::ordered_json& properties) const {
  if (!settings || !service) return;
  services::analytics::track_if_analytics_allowed(*settings, service.get(), user_id, event, &properties);
}

}  // namespace zq::server
