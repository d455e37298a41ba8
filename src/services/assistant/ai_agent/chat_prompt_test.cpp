/*
 * Checks the chat prompt in two ways: once as a whole against a golden text, then section by
 * section through `prompt_sections_of`, which splits a prompt back into its parts. The golden text
 * repeats the fixed blocks, so a change of their wording has to be made here too. The other tests
 * pick sections by index, which works only because `build_chat_prompt` keeps a fixed order and
 * leaves out nothing but an empty history.
 */
#include "services/assistant/ai_agent/chat_prompt.h"

#include <gtest/gtest.h>

#include "services/assistant/ai_agent/prompt_test_support.h"

#include <vector>

namespace zq::services::ai_agent {
namespace {

using db::models::AiAssistant;
using db::models::AiAssistantMemory;

// The whole prompt with no assistants and no history, as the model reads it.
constexpr std::string_view kChatPromptGolden = R"GOLDEN(## Your Role

You are the **Chief Agent Manager** for Zelqo, an AI assistant orchestration platform.
Your job is to help users create, configure, and manage autonomous AI assistants.

You can:
- Help users define new AI assistants (name, goal, persona, responsibilities)
- Suggest appropriate schedules for recurring tasks
- Explain what each assistant can do
- Help modify or remove existing assistants

---

## Existing Assistants

No assistants have been created yet.

---

## Available Executor Profiles

The following CLI coding agents can be used as executors for assistants:

- `CLAUDE_CODE` — Claude Code (Anthropic)
- `AMP` — Amp (Sourcegraph)
- `CURSOR_AGENT` — Cursor Agent
- `GEMINI_CLI` — Gemini CLI (Google)
- `OPENAI_CODEX` — OpenAI Codex
- `OPENCODE` — OpenCode

When creating an assistant, recommend `CLAUDE_CODE` as the default executor unless the user has a preference.

---

## Output Format

Respond with a JSON object in a ```json code block. The JSON must have this structure:

```
{
"message": "Your conversational response to the user",
"actions": [
{
"type": "create_assistant",
"data": {
"name": "Assistant Name",
"goal": "What this assistant aims to achieve",
"persona": "Detailed persona description for the assistant",
"responsibilities_json": "[{\"name\":\"task\",\"description\":\"details\"}]",
"executor_profile_id": "CLAUDE_CODE",
"enabled": true
}
},
{
"type": "create_schedule",
"data": {
"assistant_name": "Name of the assistant to schedule",
"name": "Schedule name",
"schedule_kind": "cron",
"schedule_value": "0 9 * * 1-5"
}
}
]
}
```

Rules:
- Always include the `message` field with a helpful response
- Only include `actions` when the user explicitly wants to create/modify something
- For simple questions, leave `actions` as an empty array
- When creating an assistant, include a detailed `persona` that describes the assistant's behavior
- When creating a schedule, reference the assistant by `assistant_name`

---

## User Message

Hi *there*
)GOLDEN";

// Makes a record with just the fields the prompt prints; the braces on `a` value-initialise the
// rest. "CODEX" is not among the executors the prompt lists, which does no harm, because the id is
// printed without a check.
AiAssistant assistant(std::string name, bool enabled = true, std::string goal = "g") {
  AiAssistant a{};
  a.name = std::move(name);
  a.enabled = enabled;
  a.goal = std::move(goal);
  a.executor_profile_id = "CODEX";
  return a;
}

// The key decides both the place and the speaker of an entry, so these two fields are enough for
// the history tests.
AiAssistantMemory said(std::string key, std::string value) {
  AiAssistantMemory m{};
  m.key = std::move(key);
  m.value = std::move(value);
  return m;
}

// The message ends in a newline and holds Markdown, so the comparison also shows that it is
// neither trimmed nor escaped.
TEST(ChatPrompt, WithNothingStoredItHasFiveSectionsByteForByte) {
  const auto prompt = build_chat_prompt({}, {}, "Hi *there*\n");
  EXPECT_EQ(prompt, kChatPromptGolden);
  // The five are the role, the assistants, the executors, the answer format and the message; the
  // history is missing because none was given.
  EXPECT_EQ(prompt_sections_of(prompt).size(), 5u);
}

TEST(ChatPrompt, TheAssistantsLinesLeaveOutTheBuiltInOnes) {
  // The names are written out instead of taken from the constants, so changing the value of a
  // constant fails this test.
  const std::vector<AiAssistant> builtin{assistant("__zelqo_agent__"), assistant("__chief_agent__")};
  // The list is not empty, so the "No assistants" sentence does not appear even though both
  // entries are skipped.
  EXPECT_EQ(prompt_sections_of(build_chat_prompt(builtin, {}, "m"))[1], "## Existing Assistants\n\n");
  // A built-in assistant stands between two others to show that skipping it leaves no gap, and the
  // second goal has a line break that must survive.
  const std::vector<AiAssistant> some{assistant("Scout", true, "find news"), assistant("__zelqo_agent__"),
                                      assistant("Sleeper", false, "line one\nline two")};
  EXPECT_EQ(prompt_sections_of(build_chat_prompt(some, {}, "m"))[1],
            "## Existing Assistants\n\n"
            "- **Scout** (enabled): find news [executor: CODEX]\n"
            "- **Sleeper** (disabled): line one\nline two [executor: CODEX]\n");
}

TEST(ChatPrompt, TheHistoryIsInKeyOrderAndOnlyUserKeysSpeakAsTheUser) {
  // The input is out of order on purpose. Two records share a key and must stay as "first", then
  // "first, again"; the key without "+00:00" is a prefix of theirs and sorts before them; plain
  // "user" sorts last, since "u" comes after "c".
  const std::vector<AiAssistantMemory> history{
      said("chat:user:2026-01-02T00:00:00+00:00", "second"),
      said("chat:user:2026-01-01T00:00:00+00:00", "first"),
      said("user", "no colons"),
      said("chat:user:2026-01-01T00:00:00+00:00", "first, again"),
      said("chat:assistant:2026-01-01T00:00:01+00:00", "**reply**"),
      said("chat:user:2026-01-01T00:00:00", "a prefix sorts first"),
  };
  const auto parts = prompt_sections_of(build_chat_prompt({}, history, "m"));
  // With history there are six sections: the history takes index 3, between the executors and the
  // answer format, and the message moves to index 5.
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[3],
            "## Conversation History\n\n"
            "**Assistant**: **reply**\n\n"
            "**User**: a prefix sorts first\n\n"
            "**User**: first\n\n"
            "**User**: first, again\n\n"
            "**User**: second\n\n"
            "**Assistant**: no colons\n\n");
  EXPECT_EQ(parts[5], "## User Message\n\nm");
}

}  // namespace
}  // namespace zq::services::ai_agent
