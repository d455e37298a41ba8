/*
 * Checks rule matching and JSON reading for the scan records with tables of small documents. Rules
 * are read from JSON text before they are applied, so the first test passes through the reader as
 * well. The second compares exact error texts, which makes the wording and the path prefix part of
 * what is checked.
 */
#include "services/remote/signal_scanner/scan_records.h"

#include <gtest/gtest.h>

#include "utils/json/record.h"

namespace zq::services::signal_scanner {
namespace {

// Fixes the fields that the rules never look at. The default "low" is the tool's own suggestion,
// so a row that expects "low" expects no match.
ScanResult scan_result(std::string title, std::optional<std::string> body, std::string severity = "low") {
  return ScanResult{"issue", "ref", std::move(title), std::move(body), "{}", std::move(severity)};
}

// For example, "crash" is found in "app crash" and gives "high", while "app Crash" keeps "low"
// because case counts. Field names are just as exact: "Title" is not "title", so even an empty
// pattern fails there.
TEST(ScanRecords, TheFirstMatchingRuleSetsTheSeverity) {
  const std::string crash_title = R"([{"pattern":"crash","field":"title","severity":"high"}])";
  const struct {
    std::string name, rules;
    ScanResult result;
    std::string severity;
  } cases[] = {
      {"title match", crash_title, scan_result("app crash", std::nullopt), "high"},
      {"other case", crash_title, scan_result("app Crash", std::nullopt), "low"},
      {"first rule wins",
       R"([{"pattern":"x","field":"body","severity":"critical"},{"pattern":"x","field":"title","severity":"high"}])",
       scan_result("x", "x"), "critical"},
      {"unknown field", R"([{"pattern":"","field":"Title","severity":"high"},{"pattern":"","field":"source_ref","severity":"high"}])",
       scan_result("x", "x"), "low"},
      {"empty pattern, no body", R"([{"pattern":"","field":"body","severity":"medium"}])",
       scan_result("x", std::nullopt), "medium"},
      {"pattern, no body", R"([{"pattern":"x","field":"body","severity":"medium"}])", scan_result("x", std::nullopt),
       "low"},
      {"no match keeps a severity outside the list", crash_title, scan_result("ok", std::nullopt, "urgent"),
       "urgent"},
      {"a rule's severity is not checked", R"([{"pattern":"o","field":"title","severity":"whatever"}])",
       scan_result("ok", std::nullopt), "whatever"},
  };
  for (const auto& c : cases) {
    // Rows hold only the array; the object around it is added here.
    auto rules = utils::json::from_json<ClassificationRules>(R"({"rules":)" + c.rules + "}");
    ASSERT_TRUE(rules) << c.name << ": " << rules.error().to_string();
    // The second result shows that number and order stay. Only its title is compared, since some
    // rules match it too: the pattern "o" occurs in "untouched".
    std::vector<ScanResult> results{c.result, scan_result("untouched", std::nullopt, "info")};
    classify_results(results, *rules);
    ASSERT_EQ(results.size(), 2u) << c.name;
    EXPECT_EQ(results[0].suggested_severity, c.severity) << c.name;
    EXPECT_EQ(results[0].title, c.result.title) << c.name;
    EXPECT_EQ(results[1].title, "untouched") << c.name;
  }
}

TEST(ScanRecords, TheReadersAreStrictAndOneBadElementSpoilsTheDocument) {
  // Left without its closing brace so that a row can either close it or add a body first.
  const char* result = R"({"event_type":"e","source_ref":"r","title":"t","metadata_json":"{}","suggested_severity":"low")";
  const struct {
    std::string text;
    // Zero and none differ: zero is a document that reads and holds no results, none is one that
    // must be refused.
    std::optional<std::size_t> results;  // none: unreadable
  } responses[] = {
      {"{}", 0},
      {R"({"other":1})", 0},
      {"[]", 0},
      {std::string(R"({"results":[)") + result + "}]}", 1},
      {std::string(R"({"results":[)") + result + R"(,"body":null}]})", 1},
      {R"({"results":[["e","r","t",null,"{}","low"]]})", 1},
      {R"({"results":[["e","r","t","{}","low"]]})", std::nullopt},
      {R"({"results":null})", std::nullopt},
      {std::string(R"({"results":[)") + result + R"(}, {"event_type":"e","source_ref":"r","title":"t","metadata_json":"{}"}]})",
       std::nullopt},
      {R"({"results":[{"event_type":"e","source_ref":"r","title":"t","suggested_severity":"low"}]})", std::nullopt},
      {R"({"results":[{"event_type":"e","source_ref":"r","title":"t","metadata_json":{},"suggested_severity":"low"}]})",
       std::nullopt},
  };
  // A record may also come as an array of its fields in order. There the body cannot be skipped:
  // six elements with a null read, five do not, although an object may leave the key out.
  for (const auto& c : responses) {
    auto read = utils::json::from_json<SkillScanResponse>(c.text);
    ASSERT_EQ(read.has_value(), c.results.has_value()) << c.text;
    if (read) {
      EXPECT_EQ(read->results.size(), *c.results) << c.text;
    }
  }
  auto no_body = utils::json::from_json<SkillScanResponse>(std::string(R"({"results":[)") + result + "}]}");
  EXPECT_EQ(no_body->results[0].body, std::nullopt);

  // An error inside the list names its element, as in `rules[0]`. The rows that read contain no
  // rules, so one emptiness check fits them.
  const struct {
    std::string text;
    std::string error;  // empty: reads
  } documents[] = {
      {"{}", ""},
      {R"({"rules":[]})", ""},
      {R"({"rules":[{"pattern":"p","field":"title"}]})", "rules[0]: missing field `severity`"},
      {R"({"rules":[["p","title"]]})", "rules[0]: invalid length 2, expected struct ClassificationRule with 3 elements"},
      {R"({"rules":[],"rules":[]})", "duplicate field `rules`"},
  };
  for (const auto& c : documents) {
    auto read = utils::json::from_json<ClassificationRules>(c.text);
    EXPECT_EQ(read ? "" : read.error().to_string(), c.error) << c.text;
    if (read) {
      EXPECT_TRUE(read->rules.empty()) << c.text;
    }
  }

  // Unlike the response, which reads from "[]" because its only field is optional, the payload
  // needs its one field in either form. Unknown keys are ignored.
  const struct {
    std::string text;
    std::string error;
  } payloads[] = {
      {R"({"monitor_id":"m","other":1})", ""},
      {R"(["m"])", ""},
      {"{}", "missing field `monitor_id`"},
      {"[]", "invalid length 0, expected struct SignalScannerPayload with 1 element"},
  };
  for (const auto& c : payloads) {
    auto read = utils::json::from_json<SignalScannerPayload>(c.text);
    EXPECT_EQ(read ? "" : read.error().to_string(), c.error) << c.text;
    if (read) {
      EXPECT_EQ(read->monitor_id, "m");
    }
  }
}

}  // namespace
}  // namespace zq::services::signal_scanner
