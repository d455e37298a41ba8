// The analytics gate of the route handlers: an event goes out only while an
// analytics service exists and the user's settings allow it. Sending never
// waits and never fails the request. Cheap to copy; thread-safe.
#pragma once

#include "services/app/analytics/analytics.h"
#include "services/app/config/shared_config.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace zq::server {

struct Analytics {
  std::shared_ptr<const services::config::SharedConfig> settings;
  std::shared_ptr<const services::analytics::AnalyticsService> service;  // null: none configured
  std::string user_id;

  void track_if_analytics_allowed(const std::string& event, const nlohmann::ordered_json& properties) const;
};

}  // namespace zq::server
