// The onboarding and analytics milestones a settings change reports: each
// fires only when its flag goes from false to true. Pure.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>
#include <vector>

#include "services/app/config/config.h"

namespace zq::server::routes::config {

// Event names with their properties, in the order they are sent.
std::vector<std::pair<std::string, nlohmann::ordered_json>> milestone_events(const services::config::Config& previous,
                                                                            const services::config::Config& next);

}  // namespace zq::server::routes::config
