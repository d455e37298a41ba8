/*
 * Writes two of Deployment's operations on its accessors alone, so they work the same over any
 * implementation, one without analytics included.
 */
#include "deployment/deployment.h"

#include <nlohmann/json.hpp>

namespace zq::deployment {

utils::TryStream<utils::LogMsg> Deployment::stream_events() const { return events()->history_plus_stream(); }

void Deployment::track_if_analytics_allowed(const std::string& event, const nlohmann::ordered_json& properties) const {
  services::analytics::track_if_analytics_allowed(config(), analytics(), user_id(), event, &properties);
}

}  // namespace zq::deployment
