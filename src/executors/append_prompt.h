// The text a profile appends to every prompt its agent receives, and the
// prompt composed from it. A plain value held by every agent configuration;
// thread-safe.
#pragma once

#include "utils/json/record.h"

#include <optional>
#include <string>
#include <string_view>

namespace zq::executors {

struct AppendPrompt {
  std::optional<std::string> text;

  // The prompt directly followed by the text (no separator), or the prompt.
  std::string combine_prompt(std::string_view prompt) const;

  bool operator==(const AppendPrompt&) const = default;
};

// The prompt an agent receives: the prompt with the append text, behind the
// SDD system prompt and a blank line when `sdd` is true.
std::string compose_prompt(const AppendPrompt& append_prompt, std::optional<bool> sdd, std::string_view prompt);

}  // namespace zq::executors

// The text, or null.
template <>
struct zq::utils::json::Codec<zq::executors::AppendPrompt> {
  static void write(Writer& w, const executors::AppendPrompt& v) { json::write(w, v.text); }
  static executors::AppendPrompt read(const Node& n, ReadContext& ctx) {
    return {json::read<std::optional<std::string>>(n, ctx)};
  }
};
