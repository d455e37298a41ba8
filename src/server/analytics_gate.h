// The deployment's analytics gate as the route handlers use it: an event is
// sent only while the analytics service exists and the user allows analytics.
// Cheap to copy; copies share the settings and service. Thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace zq::services::config {
class SharedConfig;
}
namespace zq::services::analytics {
class AnalyticsService;
}

namespace zq::server {

struct AnalyticsGate {
  std::shared_ptr<const services::config::SharedConfig> settings;       // none: nothing is sent
  std::shared_ptr<const services::analytics::AnalyticsService> service;  // none: nothing is sent
  std::string user_id;

  void track(const std::string& event, const nlohmann::ordered_json& properties) const;
};

}  // namespace zq::server
