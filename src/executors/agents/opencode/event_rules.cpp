/*
 * Computes the reconnect delay, decides whether an event belongs to a session and joins error
 * messages, all without shared state.
 */
#include "executors/agents/opencode/event_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace zq::executors::agents::opencode {

namespace {

// Upper limit of a delay, also returned when the multiplication would overflow.
constexpr std::chrono::milliseconds kMaxBackoff{30'000};

// The string at `pointer`, when there is one.
const std::string* event_rules_string_at(const nlohmann::json& event, const char* pointer) {
  const nlohmann::json::json_pointer p(pointer);
  // Checked first because at() throws on a missing path.
  if (!event.contains(p)) return nullptr;
  const auto& value = event.at(p);
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::chrono::milliseconds exponential_backoff(std::chrono::milliseconds base, std::uint32_t attempt) {
  // Attempt 0 is treated like 1, and the exponent stops at 10, so the factor is at most 1024. With
  // a base of 5 ms, attempt 3 gives 5 x 4 = 20 ms.
  const std::uint32_t exponent = std::min<std::uint32_t>(attempt == 0 ? 0 : attempt - 1, 10);
  const auto factor = std::int64_t{1} << exponent;
  const auto count = base.count();
  // Compares by division, since the product itself could already overflow.
  if (count > std::numeric_limits<std::int64_t>::max() / factor) return kMaxBackoff;
  return std::min(std::chrono::milliseconds(count * factor), kMaxBackoff);
}

bool event_matches_session(std::string_view event_type, const nlohmann::json& event, std::string_view session_id) {
  static constexpr const char* kDirect = "/properties/sessionID";
  static constexpr const char* kInfo = "/properties/info/sessionID";
  static constexpr const char* kPart = "/properties/part/sessionID";
  const char* fixed = nullptr;
  if (event_type == "session.idle" || event_type == "session.error" || event_type == "permission.asked" ||
      event_type == "permission.replied")
    fixed = kDirect;
  else if (event_type == "message.updated")
    fixed = kInfo;
  else if (event_type == "message.part.updated")
    fixed = kPart;
  // These types have one valid place for the id; an id found elsewhere in the event doesn't count.
  if (fixed) {
    const auto* id = event_rules_string_at(event, fixed);
    return id && *id == session_id;
  }
  // For other types the first place holding a string decides, even if it differs and a later one
  // would match.
  for (const char* pointer : {kDirect, kInfo, kPart})
    if (const auto* id = event_rules_string_at(event, pointer)) return *id == session_id;
  return false;
}

std::optional<std::string> append_session_error(std::optional<std::string> collected, std::string_view message) {
  if (!collected) return std::string(message);
  collected->push_back('\n');
  collected->append(message);
  return collected;
}

}  // namespace zq::executors::agents::opencode
