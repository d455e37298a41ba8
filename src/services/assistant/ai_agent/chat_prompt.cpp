/*
 * Builds the prompt of one chat turn as a list of sections, which `join_prompt_sections` turns
 * into a single string. `build_chat_prompt` sets the order; the role, the executors and the answer
 * format are constants, while two helpers render the stored assistants and the stored history.
 * Stored text and the user's message go in as they are, so Markdown and line breaks in them reach
 * the model unchanged.
 */
#include "services/assistant/ai_agent/chat_prompt.h"

#include <algorithm>
#include <vector>

#include "services/assistant/ai_agent/prompt_sections.h"
#include "services/assistant/ai_agent/zelqo_bootstrap.h"

namespace zq::services::ai_agent {

namespace {

constexpr std::string_view kChatPromptRole = R"(## Your Role

You are the **Chief Agent Manager** for Zelqo, an AI assistant orchestration platform.
Your job is to help users create, configure, and manage autonomous AI assistants.

You can:
- Help users define new AI assistants (name, goal, persona, responsibilities)
- Suggest appropriate schedules for recurring tasks
- Explain what each assistant can do
- Help modify or remove existing assistants)";

// The names in backticks are what the model is to put into `executor_profile_id` in the answer
// format below.
constexpr std::string_view kChatPromptExecutors = R"(## Available Executor Profiles

The following CLI coding agents can be used as executors for assistants:

- `CLAUDE_CODE` — Claude Code (Anthropic)
- `AMP` — Amp (Sourcegraph)
- `CURSOR_AGENT` — Cursor Agent
- `GEMINI_CLI` — Gemini CLI (Google)
- `OPENAI_CODEX` — OpenAI Codex
- `OPENCODE` — OpenCode

When creating an assistant, recommend `CLAUDE_CODE` as the default executor unless the user has a preference.)";

// `responsibilities_json` is JSON text inside a JSON string, hence the escaped quotes; in a raw
// literal the backslashes reach the model as written. Its `name` and `description` are the keys
// that the `Responsibility` reader of the execution prompt requires.
constexpr std::string_view kChatPromptOutput = R"OUT(## Output Format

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
- When creating a schedule, reference the assistant by `assistant_name`)OUT";

// Gives one entry for each assistant, for example `- **Scout** (enabled): find news [executor:
// CODEX]`. A goal with line breaks makes its entry span several lines.
std::string chat_prompt_assistants(std::span<const db::models::AiAssistant> assistants) {
  // Only an empty list gets this sentence; a list holding just the built-in assistants yields the
  // bare heading.
  if (assistants.empty()) return "## Existing Assistants\n\nNo assistants have been created yet.";
  std::string out = "## Existing Assistants\n\n";
  for (const auto& a : assistants) {
    if (a.name == kZelqoAgentName || a.name == kChiefAgentName) continue;
    out += "- **" + a.name + "** (" + (a.enabled ? "enabled" : "disabled") + "): " + a.goal +
           " [executor: " + a.executor_profile_id + "]\n";
  }
  return out;
}

std::string chat_prompt_history(std::span<const db::models::AiAssistantMemory> history) {
  // Sorting pointers leaves the caller's records untouched and uncopied; they are valid as long as
  // the span's data is. The stable sort keeps records with equal keys in the order they came.
  std::vector<const db::models::AiAssistantMemory*> ordered;
  for (const auto& m : history) ordered.push_back(&m);
  // std::string compares as unsigned bytes, a prefix first.
  std::ranges::stable_sort(ordered, [](const auto* a, const auto* b) { return a->key < b->key; });
  std::string out = "## Conversation History\n\n";
  for (const auto* m : ordered) {
    // The speaker is read from the key alone: `chat:user:…` contains ":user:" and speaks as the
    // user, while a key of just "user" has no colons and counts as the assistant.
    const char* speaker = m->key.find(":user:") != std::string::npos ? "User" : "Assistant";
    out += std::string("**") + speaker + "**: " + m->value + "\n\n";
  }
  return out;
}

}  // namespace

std::string build_chat_prompt(std::span<const db::models::AiAssistant> assistants,
                              std::span<const db::models::AiAssistantMemory> history, std::string_view message) {
  std::vector<std::string> sections{std::string(kChatPromptRole), chat_prompt_assistants(assistants),
                                    std::string(kChatPromptExecutors)};
  // Without history the whole section is left out, not shown empty, so the prompt has five
  // sections instead of six and the later ones move up by one.
  if (!history.empty()) sections.push_back(chat_prompt_history(history));
  sections.emplace_back(kChatPromptOutput);
  // The message is the last section and is not trimmed, so a newline at its end also ends the
  // prompt.
  sections.push_back("## User Message\n\n" + std::string(message));
  return join_prompt_sections(sections);
}

}  // namespace zq::services::ai_agent
