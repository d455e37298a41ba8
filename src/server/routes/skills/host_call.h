// How a skill route reaches the skill host: the manager taken from the slot
// and held (not the slot's lock) until the call has ended, one method with
// the limit fixed for its call site, the host's result answered unchanged as
// `data`. No manager, or one without a running host, is "skill host not
// started"; failures answer as `skill_host_error` says.
// Shared by the skill and skill-data families.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "server/app_state.h"
#include "server/error/api_error.h"
#include "server/http/response.h"
#include "services/skills/skills/skill_error.h"
#include "utils/json/value.h"

namespace zq::server::routes::skills {

boost::asio::awaitable<http::Response> call_skill_host(const AppState& state, std::string method,
                                                       utils::json::Value params, std::uint64_t timeout_ms);

// The error's own text: 404 for what the host says is not there, 400 for
// parameters it cannot use, 500 for anything else.
ApiError skill_host_error(const services::skills::SkillError& e);

}  // namespace zq::server::routes::skills
