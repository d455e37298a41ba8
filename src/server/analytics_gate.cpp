/*
 * Passes events on to the analytics service; null settings drop the event, while a null service is
 * handed on as a null pointer.
 */
#include "server/analytics_gate.h"

#include <nlohmann/json.hpp>

#include "services/analytics/analytics.h"
#include "services/config/shared_config.h"

namespace zq::server {

void AnalyticsGate::track(const std::string& event, const nlohmann::ordered_json& properties) const {
  if (!settings) return;
  services::analytics::track_if_analytics_allowed(*settings, service.get(), user_id, event, &properties);
}

}  // namespace zq::server
