// Small rules of the OpenCode event listener and session driver: the delay
// before the event stream is opened again, whether an event belongs to the
// driven session, and the collected session errors. Pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::agents::opencode {

// base x 2^(attempt - 1), the exponent at most 10 (attempt 0 counts as 1),
// at most 30 seconds, also when the product overflows.
std::chrono::milliseconds exponential_backoff(std::chrono::milliseconds base, std::uint32_t attempt);

// Whether the session id the event's type points at is a string equal to `session_id`.
bool event_matches_session(std::string_view event_type, const nlohmann::json& event, std::string_view session_id);

// The message on a line of its own after what was collected.
std::optional<std::string> append_session_error(std::optional<std::string> collected, std::string_view message);

}  // namespace zq::executors::agents::opencode
