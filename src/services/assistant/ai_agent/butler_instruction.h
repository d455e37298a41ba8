// The butler's standing instruction, in Chinese: the description of the
// butler's task, which the bootstrap writes, and the role prompt the butler
// task's agent starts with. One constant for both, so that the task the
// bootstrap makes is the one `is_zelqo_butler_task` recognises. Pure.
#pragma once

#include <string_view>

namespace zq::services::ai_agent {

std::string_view butler_instruction();

}  // namespace zq::services::ai_agent
