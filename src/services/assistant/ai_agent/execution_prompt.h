// The prompt of one assistant run: the assistant's identity, goal and
// responsibilities, its strongest memories, the assistant tools, the approval
// rules, the memory protocol, the schedule that fired and the run's task.
// Pure; never fails (an unreadable responsibilities text counts as none).
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_memory.h"
#include "db/models/cron_job.h"

namespace zq::services::ai_agent {

// One entry of an assistant's `responsibilities_json`; only the name and the
// description reach the prompt.
struct Responsibility {
  std::string name;
  std::string description;
  std::string priority;
  std::string frequency;
  std::vector<std::string> required_capabilities;
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys = {std::string_view("priority"), std::string_view("frequency"),
                                                    std::string_view("required_capabilities")};
};
BOOST_DESCRIBE_STRUCT(Responsibility, (), (name, description, priority, frequency, required_capabilities))

// "World", "Experience", "Opinion(c=0.80)", "Summary", or the type text itself.
std::string memory_label(const db::models::AiAssistantMemory& memory);

std::string build_execution_prompt(const db::models::AiAssistant& assistant,
                                   const std::optional<db::models::CronJob>& cron_job,
                                   std::span<const db::models::AiAssistantMemory> memories, std::string_view task);

}  // namespace zq::services::ai_agent
