// How the assistants' prompts join their sections: an empty line, a line of
// three hyphens, an empty line. Pure.
#pragma once

#include <span>
#include <string>

namespace zq::services::ai_agent {

std::string join_prompt_sections(std::span<const std::string> sections);

}  // namespace zq::services::ai_agent
