/*
 * Gives scan results their severity by plain substring search, where the order of the rules
 * decides between several matches.
 */
#include "services/remote/signal_scanner/scan_records.h"

namespace zq::services::signal_scanner {

namespace {

bool scan_rule_matches(const ClassificationRule& rule, const ScanResult& result) {
  std::string_view text;
  if (rule.field == "title") text = result.title;
  else if (rule.field == "body") text = result.body ? std::string_view(*result.body) : std::string_view();
  else return false;
  // An empty pattern is found at position 0 of any text, even the empty one that stands for an
  // absent body.
  return text.find(rule.pattern) != std::string_view::npos;
}

}  // namespace

void classify_results(std::vector<ScanResult>& results, const ClassificationRules& rules) {
  for (auto& result : results) {
    for (const auto& rule : rules.rules) {
      if (!scan_rule_matches(rule, result)) continue;
      result.suggested_severity = rule.severity;
      break;
    }
  }
}

}  // namespace zq::services::signal_scanner
