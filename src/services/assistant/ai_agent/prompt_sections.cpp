/*
 * Joins the sections in the given order; no sections give an empty string, and a single one comes
 * back unchanged.
 */
#include "services/assistant/ai_agent/prompt_sections.h"

namespace zq::services::ai_agent {

std::string join_prompt_sections(std::span<const std::string> sections) {
  std::string out;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) out += "\n\n---\n\n";
    out += sections[i];
  }
  return out;
}

}  // namespace zq::services::ai_agent
