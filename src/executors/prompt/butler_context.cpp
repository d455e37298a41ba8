#include "executors/prompt/butler_context.h"

#include <spdlog/spdlog.h>

namespace zq::executors {

std::string inject_butler_context(std::string_view prompt, const ExecutionEnv& env) {
  if (!env.butler_prompt || env.butler_prompt->empty()) return std::string(prompt);
  spdlog::info("Injecting butler dispatcher role prompt (chars={})", env.butler_prompt->size());
  std::string out = *env.butler_prompt;
  out += "\n\n---\n\n以下是用户的消息：\n\n";
  out += prompt;
  return out;
}

}  // namespace zq::executors
