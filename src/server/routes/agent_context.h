// The route before an agent starts (/agent-context/before-start): the skill
// host's "before_agent_start" hook gets the prompt and the task's ids, and
// its texts are answered for the executors to put in front of the prompt.
// It never fails because of the skill host: no host, an error or a host that
// does not answer in time all answer no text. Stateless beyond AppState.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <chrono>

namespace zq::server::routes::agent_context {

// How long an agent's start waits for the skills.
inline constexpr std::chrono::milliseconds kHookLimit{90'000};

http::Router router(const AppState& state, std::chrono::milliseconds hook_limit = kHookLimit);

}  // namespace zq::server::routes::agent_context
