// The records of a signal scan: the scheduled job's payload, what the skill
// tool answers, and the classification rules a monitor stores; and
// `classify_results`, which applies those rules to one scan's results. All
// are read from JSON only, strictly: one unreadable element makes its whole
// document unreadable. Pure; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::signal_scanner {

// The `payload_json` of a "signal_scanner" job.
struct SignalScannerPayload {
  std::string monitor_id;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "SignalScannerPayload";
};
BOOST_DESCRIBE_STRUCT(SignalScannerPayload, (), (monitor_id))

// One item the tool found in the monitor's source.
struct ScanResult {
  std::string event_type;
  std::string source_ref;  // what tells a new item from one stored before
  std::string title;
  std::optional<std::string> body;
  std::string metadata_json;        // serialized metadata: a JSON string, never an object
  std::string suggested_severity;   // replaced by the first matching rule
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ScanResult";
};
BOOST_DESCRIBE_STRUCT(ScanResult, (), (event_type, source_ref, title, body, metadata_json, suggested_severity))

struct SkillScanResponse {
  std::vector<ScanResult> results;  // absent: none; null is refused
  static constexpr std::array json_optional_keys{std::string_view("results")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "SkillScanResponse";
};
BOOST_DESCRIBE_STRUCT(SkillScanResponse, (), (results))

// Looks for `pattern` (bytes, case-sensitive) in the result's "title" or
// "body"; any other `field` never matches.
struct ClassificationRule {
  std::string pattern;
  std::string field;
  std::string severity;
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ClassificationRule";
};
BOOST_DESCRIBE_STRUCT(ClassificationRule, (), (pattern, field, severity))

// A monitor's `classification_rules_json`, tried in order.
struct ClassificationRules {
  std::vector<ClassificationRule> rules;  // absent: none; null is refused
  static constexpr std::array json_optional_keys{std::string_view("rules")};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "ClassificationRules";
};
BOOST_DESCRIBE_STRUCT(ClassificationRules, (), (rules))

// Each result takes the severity of the first rule that matches it and keeps
// the tool's suggestion when none does; order and number stay.
void classify_results(std::vector<ScanResult>& results, const ClassificationRules& rules);

}  // namespace zq::services::signal_scanner
