// The capture request of one analytics event: its address and its body with
// the properties every event carries. Pure apart from reading the clock and
// the operating system's name; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace zq::services::analytics {

// The endpoint without its trailing slashes, then "/capture/".
std::string capture_url(std::string_view endpoint);

// Compact JSON: "api_key", "event", "distinct_id", then "$set" (for
// "$identify", when properties are given) or "properties". Null `properties`: none.
std::string event_body(std::string_view api_key, std::string_view event, std::string_view distinct_id,
                       const nlohmann::ordered_json* properties);

}  // namespace zq::services::analytics
