/*
 * Pulls planning markers out of agent text with one search per call, returning owned copies that
 * outlive the input.
 */
#include "executors/sdd/detector.h"

#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::executors::sdd {

std::optional<std::string> extract_sdd_plan_id(std::string_view text) {
  static const utils::Regex pattern = utils::Regex::compile_builtin(R"(\[SDD_PLAN_ID:([a-f0-9\-]+)\])");
  auto match = pattern.find(text);
  if (!match) return std::nullopt;
  return std::string(*match->group(1));
}

std::optional<std::string> extract_sdd_tree_json_raw(std::string_view text) {
  // (?s) lets the dot cross line ends, and the lazy .*? stops at the first closing marker instead
  // of the last.
  static const utils::Regex pattern =
      utils::Regex::compile_builtin(R"((?s)\[SDD_TREE_JSON\](.*?)\[/SDD_TREE_JSON\])");
  auto match = pattern.find(text);
  if (!match) return std::nullopt;
  return std::string(utils::trim_whitespace(*match->group(1)));
}

}  // namespace zq::executors::sdd
