/*
 * Checks the execution prompt by splitting it with `prompt_sections_of` and looking at sections by
 * index and count. The tests start from the smallest prompt and then add the optional parts, so
 * the expected index of a section follows from which optional ones stand before it. The last test
 * also reads the butler's instruction and holds the status names in both texts against the
 * `TaskStatus` enum.
 */
#include "services/assistant/ai_agent/execution_prompt.h"

#include <gtest/gtest.h>

#include "db/models/task.h"
#include "services/assistant/ai_agent/butler_instruction.h"
#include "services/assistant/ai_agent/prompt_test_support.h"
#include "utils/json/record.h"

namespace zq::services::ai_agent {
namespace {

using db::models::AiAssistant;
using db::models::AiAssistantMemory;

// The constant in the source file is in an unnamed namespace and cannot be reached from here, so
// this is a second copy to be kept equal to it.
constexpr std::string_view kApprovalBlock = R"(## CRITICAL: Approval Rules

Before performing any of the following actions, you MUST call `zelqo_request_approval` and wait for approval:

- Publishing content to any platform (social media, blog, etc.)
- Sending messages to external recipients (email, chat, etc.)
- Making payments or financial transactions
- Modifying production data or configurations
- Any action with irreversible consequences

After requesting approval, poll `zelqo_check_approval` every 5 seconds (max 5 minutes). If the approval expires or is rejected, do NOT proceed with the action.)";

// The defaults add no optional section: the goal is empty, and "[]" is a valid list with no
// entries.
AiAssistant scout(std::string responsibilities = "[]", std::string goal = "") {
  AiAssistant a{};
  a.name = "Scout";
  a.persona = "";
  a.goal = std::move(goal);
  a.responsibilities_json = std::move(responsibilities);
  return a;
}

AiAssistantMemory remembered(std::string type, double confidence, std::string key, std::string value) {
  AiAssistantMemory m{};
  m.memory_type = std::move(type);
  m.confidence = confidence;
  m.key = std::move(key);
  m.value = std::move(value);
  return m;
}

// Five sections: the identity, the three fixed blocks and the task.
TEST(ExecutionPrompt, TheMinimumIsTheIdentityTheThreeFixedBlocksAndAnEmptyTask) {
  const auto parts = prompt_sections_of(build_execution_prompt(scout(), std::nullopt, {}, ""));
  // With no optional section, the fixed blocks are at indexes 1 to 3 and the task is at 4.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], "## Your Identity\n\nYou are **Scout**.\n\n");
  EXPECT_TRUE(parts[1].starts_with("## Available MCP Tools\n\nYou have access to the following Zelqo platform tools via MCP:\n\n"
                                   "- `zelqo_request_approval` — Submit an action for human approval before executing\n"));
  // This long block is checked at its start, its end and a few joints, so wording between them can
  // change without failing the test.
  EXPECT_NE(parts[1].find("- `zelqo_update_signal_event` — Update event status\n\n#### Signal Monitor Extensibility (Skill "
                          "Platform)\n\n"),
            std::string::npos);
  EXPECT_NE(parts[1].find("`scan_{monitor_type}`"), std::string::npos);
  EXPECT_NE(parts[1].find("`source_ref` and applies the classification rules itself.\n\n### Task Dependency Tools\n"),
            std::string::npos);
  EXPECT_TRUE(parts[1].ends_with("call `zelqo_start_plan_execution` to enable automated scheduling"));
  EXPECT_EQ(parts[2], kApprovalBlock);
  EXPECT_TRUE(parts[3].starts_with("## Memory Protocol\n\nFollow this three-phase memory management protocol:\n\n"));
  EXPECT_TRUE(parts[3].ends_with("- Update the value if the new information is more reliable"));
  EXPECT_EQ(parts[4], "## Current Task\n\n") << "nothing follows the last section";
}

// The cases that give no section are text that is not JSON, an entry without a description, and a
// null for an optional key: such a key may be missing but not null. The last case shows what is
// accepted: an unknown key, and an entry written as an array with its values in field order.
TEST(ExecutionPrompt, ResponsibilitiesAreListedOnlyWhenTheWholeListReads) {
  struct Case {
    const char* json;
    const char* section;  // null: none
  } cases[] = {
      {"not json", nullptr},
      {R"([{"name":"watch"}])", nullptr},
      {R"([{"name":"watch","description":"d","priority":null}])", nullptr},
      {R"([{"name":"watch","description":"the *feeds*\nhourly","priority":"high","extra":1},["post","daily digest"]])",
       "## Your Responsibilities\n\n1. **watch**: the *feeds*\nhourly\n2. **post**: daily digest\n"},
  };
  for (const auto& c : cases) {
    // The goal is set so that index 1 is known in every case; the responsibilities, if present,
    // are then at index 2.
    const auto parts = prompt_sections_of(build_execution_prompt(scout(c.json, "Keep up"), std::nullopt, {}, "t"));
    EXPECT_EQ(parts[1], "## Your Goal\n\nKeep up") << c.json;
    if (c.section) {
      // Seven sections are the five fixed ones plus the goal and the responsibilities; without the
      // latter there are six.
      ASSERT_EQ(parts.size(), 7u) << c.json;
      EXPECT_EQ(parts[2], c.section);
    } else {
      EXPECT_EQ(parts.size(), 6u) << c.json;
    }
  }
}

TEST(ExecutionPrompt, MemoriesCarryTheirLabelsAndTheScheduleItsRawPayload) {
  // The values cover a type that shows no confidence, rounding to two decimals, a line break with
  // Markdown that must stay as it is, and an unknown type printed by its own letter.
  const std::vector<AiAssistantMemory> memories{remembered("W", 0.3, "stack", "C++"),
                                                remembered("O", 1, "tone", "brief\n**always**"),
                                                remembered("O", 0.8, "length", "short"),
                                                remembered("X", 0.5, "odd", "kept")};
  db::models::CronJob job{};
  job.name = "morning";
  job.schedule_kind = "cron";
  job.schedule_value = "0 9 * * *";
  job.payload_json = R"({"assistant_id":"a","task_type":"","requires_approval":false})";
  const auto parts = prompt_sections_of(build_execution_prompt(scout(), job, memories, "Write the digest."));
  // The scout has no goal and no responsibilities, so the seven are identity, memories, three
  // fixed blocks, schedule and task, which puts the schedule at index 5.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[1],
            "## What You Remember\n\nThe following memories were retrieved from your knowledge base. Use them to inform "
            "your actions:\n\n"
            "- [World] **stack**: C++\n"
            "- [Opinion(c=1.00)] **tone**: brief\n**always**\n"
            "- [Opinion(c=0.80)] **length**: short\n"
            "- [X] **odd**: kept\n");
  EXPECT_EQ(parts[5],
            "## Schedule Context\n\nThis execution was triggered by scheduled job: **morning**\n\nSchedule: cron (0 9 * * "
            "*)\nPayload: {\"assistant_id\":\"a\",\"task_type\":\"\",\"requires_approval\":false}");
  EXPECT_EQ(parts[6], "## Current Task\n\nWrite the digest.");
  // The types not used in the prompt above are checked directly, including the empty one, whose
  // label is empty.
  EXPECT_EQ(memory_label(remembered("B", 1, "k", "v")), "Experience");
  EXPECT_EQ(memory_label(remembered("S", 1, "k", "v")), "Summary");
  EXPECT_EQ(memory_label(remembered("", 1, "k", "v")), "");
}

// The statuses a prompt tells the agent to set are the ones the task routes
// take: a name they refuse makes every status change of the agent fail.
TEST(ExecutionPrompt, TheStatusesOfferedToTheAgentAreTheOnesTheApiTakes) {
  const std::string prompts[] = {build_execution_prompt(scout(), std::nullopt, {}, ""),
                                 std::string(butler_instruction())};
  for (const auto& prompt : prompts) {
    // The closing backtick is left out of the search, because one prompt has the tool's arguments
    // in parentheses before it and the other does not.
    const auto tool = prompt.find("`zelqo_update_task_status");
    ASSERT_NE(tool, std::string::npos);
    const auto from = prompt.find("todo/", tool);
    const auto to = prompt.find_first_not_of("abcdefghijklmnopqrstuvwxyz_/", from);
    ASSERT_NE(to, std::string::npos);
    std::string_view list(prompt.data() + from, to - from);
    int names = 0;
    // `at <= list.size()` lets the last name through, which has no slash after it. For "a/b" the
    // names start at 0 and 2; the second ends at 3, the size, so `at` becomes 4 and the loop stops
    // with two names counted.
    for (std::size_t at = 0; at <= list.size(); ++names) {
      auto end = list.find('/', at);
      if (end == std::string_view::npos) end = list.size();
      const auto name = list.substr(at, end - at);
      EXPECT_TRUE(utils::json::enum_from_text<db::models::TaskStatus>(name)) << name;
      at = end + 1;
    }
    // The count guards against a list that is cut short, where the names that remain would all
    // still be valid.
    EXPECT_EQ(names, 5);
  }
}

}  // namespace
}  // namespace zq::services::ai_agent
