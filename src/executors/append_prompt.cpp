#include "executors/append_prompt.h"

namespace zq::executors {

std::string AppendPrompt::combine_prompt(std::string_view prompt) const {
  std::string out(prompt);
  if (text) out += *text;
  return out;
}

}  // namespace zq::executors
