/*
 * Splits model text at the first slash, in a lenient and a strict form that differ in what they
 * accept.
 */
#include "executors/agents/opencode/model_text.h"

#include "utils/text/text.h"

namespace zq::executors::agents::opencode {

ModelSpec parse_model(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return ModelSpec{std::string(text), {}};
  // Later slashes stay in the model: "a/b/c" gives provider "a" and model "b/c".
  return ModelSpec{std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::optional<ModelSpec> parse_model_strict(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Trimmed before the emptiness test, so "a/ " yields nothing.
  const auto model = utils::trim_whitespace(text.substr(slash + 1));
  if (model.empty()) return std::nullopt;
  return ModelSpec{std::string(text.substr(0, slash)), std::string(model)};
}

}  // namespace zq::executors::agents::opencode
