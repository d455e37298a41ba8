// The constructors of the entries every normalizer makes: no timestamp (the
// conversation's order is their time), a kind, a content and, for a tool
// call, the agent's id of the call as metadata (what ties an approval to its
// entry). Plain values.
#pragma once

#include "executors/logs/entry.h"
#include "utils/json/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::logs {

NormalizedEntry make_entry(NormalizedEntryType type, std::string content,
                           std::optional<utils::json::Value> metadata = std::nullopt);
NormalizedEntry system_entry(std::string content, std::optional<utils::json::Value> metadata = std::nullopt);
// Kind error_message/other.
NormalizedEntry error_entry(std::string text, std::optional<utils::json::Value> metadata = std::nullopt);
// Kind error_message/setup_required: the agent needs a sign-in or a key first.
NormalizedEntry setup_required_entry(std::string text, std::optional<utils::json::Value> metadata = std::nullopt);
// {"tool_call_id": call_id}.
utils::json::Value tool_call_metadata(std::string_view call_id);

}  // namespace zq::executors::logs
