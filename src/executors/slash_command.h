// Slash commands typed at the start of a prompt ("/compact", "/review args")
// and the order in which an agent's command list is shown. Pure functions;
// thread-safe.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "executors/slash_command_description.h"

namespace zq::executors {

// `name` is lower case, without the slash and never empty; `arguments` is the
// rest of the prompt trimmed of white space (empty when there is none) and
// points into the prompt, so it does not outlive it.
struct SlashCommandCall {
  std::string name;
  std::string_view arguments;
};

// The slash command at the start of `prompt` (after leading white space), or
// nothing when the prompt is not one.
std::optional<SlashCommandCall> parse_slash_command_call(std::string_view prompt);

// The same, as any command type an agent builds from a call.
template <class T = SlashCommandCall>
  requires std::constructible_from<T, SlashCommandCall>
std::optional<T> parse_slash_command(std::string_view prompt) {
  auto call = parse_slash_command_call(prompt);
  if (!call) return std::nullopt;
  return T(std::move(*call));
}

// "compact" first, then "review", then the others in their order; of several
// "compact" (or "review") entries only the last is kept. Names compare exactly.
std::vector<SlashCommandDescription> reorder_slash_commands(std::vector<SlashCommandDescription> commands);

}  // namespace zq::executors
