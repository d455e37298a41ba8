/*
 * Joins a profile's append text and the optional SDD system prompt to the user's prompt.
 */
#include "executors/append_prompt.h"

#include "executors/sdd/prompt.h"

namespace zq::executors {

std::string AppendPrompt::combine_prompt(std::string_view prompt) const {
  std::string out(prompt);
  if (text) out += *text;
  return out;
}

std::string compose_prompt(const AppendPrompt& append_prompt, std::optional<bool> sdd, std::string_view prompt) {
  auto combined = append_prompt.combine_prompt(prompt);
  // An absent setting counts as false, so the SDD prompt is built only on an explicit true.
  if (!sdd.value_or(false)) return combined;
  return sdd::build_sdd_system_prompt() + "\n\n" + combined;
}

}  // namespace zq::executors
