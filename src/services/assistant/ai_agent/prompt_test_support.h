// For the prompt tests only: a prompt cut back into its sections. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq::services::ai_agent {

inline std::vector<std::string> prompt_sections_of(std::string_view prompt) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto at = prompt.find("\n\n---\n\n", from);
    out.emplace_back(prompt.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 7;
  }
}

}  // namespace zq::services::ai_agent
