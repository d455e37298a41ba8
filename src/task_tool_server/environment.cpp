/*
 * Folds a missing variable and one with invalid UTF-8 into the same empty result, so callers
 * cannot tell them apart.
 */
#include "task_tool_server/environment.h"

#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::task_tool_server {

std::optional<std::string> text_variable(std::string_view name) {
  auto value = utils::env::get(name);
  if (!value || !utils::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace zq::task_tool_server
