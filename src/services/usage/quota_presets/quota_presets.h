// The built-in catalogue of the AI providers' subscription and billing plans,
// offered to the user as ready-made values for a quota configuration. Fixed
// in the program; pure and thread-safe.
#pragma once

#include <vector>

#include "db/models/provider_quota.h"

namespace zq::services::quota_presets {

// The 29 plans, by provider, in their fixed order; built fresh on every call.
std::vector<db::models::PlanPreset> all_presets();

}  // namespace zq::services::quota_presets
