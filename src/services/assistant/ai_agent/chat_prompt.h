// The prompt of one turn of the butler chat: its role, the assistants that
// exist, the coding agents an assistant may use, the conversation so far,
// the answer format and the user's message. Pure.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/models/ai_assistant.h"
#include "db/models/ai_assistant_memory.h"

namespace zq::services::ai_agent {

// The built-in assistants get no line among the assistants; the history is
// shown in byte order of its keys (stable), values as they are.
std::string build_chat_prompt(std::span<const db::models::AiAssistant> assistants,
                              std::span<const db::models::AiAssistantMemory> history, std::string_view message);

}  // namespace zq::services::ai_agent
