// The agent turn that rewrites a new pull request's title and description:
// its prompt (the built-in one or the user's setting, placeholders filled)
// and its start as the workspace's next agent run. Safe from any runtime
// thread; the settings lock is held only while the prompt is built.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "db/models/workspace.h"
#include "server/app_state.h"
#include "server/error/api_error.h"

namespace zq::server::routes::task_attempts {

extern const std::string_view DEFAULT_PR_DESCRIPTION_PROMPT;

// `prompt_template` with every "{pr_number}", then every "{pr_url}", filled in.
std::string pr_description_prompt(std::string_view prompt_template, std::int64_t pr_number, std::string_view pr_url);

// Starts the turn with the profile of the session's latest agent run, going
// on with that agent's conversation when it recorded one. Starts nothing
// (successfully) when the session never ran an agent.
boost::asio::awaitable<std::expected<void, ApiError>> trigger_pr_description_follow_up(const AppState& state,
                                                                                       db::models::Workspace workspace,
                                                                                       std::int64_t pr_number,
                                                                                       std::string pr_url);

}  // namespace zq::server::routes::task_attempts
