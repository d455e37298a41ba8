#include "server/routes/config/milestones.h"

#include <nlohmann/json.hpp>

#include "utils/json/record.h"

namespace zq::server::routes::config {

std::vector<std::pair<std::string, nlohmann::ordered_json>> milestone_events(const services::config::Config& previous,
                                                                            const services::config::Config& next) {
  using nlohmann::ordered_json;
  std::vector<std::pair<std::string, ordered_json>> events;
  if (!previous.disclaimer_acknowledged && next.disclaimer_acknowledged)
    events.emplace_back("onboarding_disclaimer_accepted", ordered_json::object());
  if (!previous.onboarding_acknowledged && next.onboarding_acknowledged)
    events.emplace_back("onboarding_completed",
                        ordered_json{{"profile", utils::json::to_ordered_json(next.executor_profile)},
                                     {"editor", utils::json::to_ordered_json(next.editor)}});
  if (!previous.analytics_enabled && next.analytics_enabled)
    events.emplace_back("analytics_session_start", ordered_json::object());
  return events;
}

}  // namespace zq::server::routes::config
