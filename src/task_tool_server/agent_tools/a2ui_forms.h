// The two A2UI surfaces an assistant tool hands the chat inside its result:
// the form that asks the user a question (its answer becomes the approval's
// edited content) and the form that takes a skill's token (stored by the
// application, never seen by the agent). Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/value.h"

namespace zq::task_tool_server {

// A text field when `input_type` is exactly "text", else a choice among `options`.
utils::json::Value build_ask_user_form(std::string_view question, std::string_view input_type,
                                       const std::optional<std::vector<std::string>>& options,
                                       const std::optional<std::string>& placeholder, std::string_view approval_id);

utils::json::Value build_token_form(std::string_view skill_id);

}  // namespace zq::task_tool_server
