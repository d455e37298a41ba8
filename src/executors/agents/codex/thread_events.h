// The thread protocol of current Codex versions ("item/*", "turn/*",
// "thread/*" notifications and the approval requests) read as the events of
// the conversation protocol (the "msg" of a "codex/event/*" line) that the
// normalizer and the compaction already turn into entries: one mapping, so
// that both protocols give the same conversation. Pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

namespace zq::executors::agents::codex {

// The events one message of the thread protocol stands for, in order; none
// for a method that has no counterpart or params that do not read.
std::vector<nlohmann::ordered_json> thread_events(std::string_view method, const nlohmann::ordered_json& params);

// "turn/completed": "completed", "interrupted", "failed"; empty for anything else.
std::string_view turn_status(std::string_view method, const nlohmann::ordered_json& params);

}  // namespace zq::executors::agents::codex
