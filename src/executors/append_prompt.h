// The text a profile appends to every prompt its agent receives. A plain
// value held by every agent configuration; thread-safe.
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

}  // namespace zq::executors

// The text, or null.
template <>
struct zq::utils::json::Codec<zq::executors::AppendPrompt> {
  static void write(Writer& w, const executors::AppendPrompt& v) { json::write(w, v.text); }
  static executors::AppendPrompt read(const Node& n, ReadContext& ctx) {
    return {json::read<std::optional<std::string>>(n, ctx)};
  }
};
