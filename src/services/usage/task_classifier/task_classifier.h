// The task classifier: scores a task's prompt for complexity from its length,
// keyword lists and file references, without any model call, and gives it
// one of four levels. Pure and thread-safe.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::task_classifier {

enum class ComplexityLevel { trivial, standard, complex, research };

// The stored name ("trivial", …), also the budgets' "complexity:<name>".
std::string_view to_string(ComplexityLevel level);
// "Trivial", …, for log lines.
std::string_view display_name(ComplexityLevel level);

// The measurements behind a classification; its JSON form is what a routing
// decision stores.
struct ComplexitySignals {
  std::uint64_t prompt_length = 0;  // bytes
  double prompt_length_score = 0.0;
  double keyword_score = 0.0;
  std::vector<std::string> matched_keywords{};  // "-trivial:<keyword>", "+complex:…", "+research:…"
  std::uint64_t file_reference_count = 0;
  double file_reference_score = 0.0;
  double overall_score = 0.0;

  bool operator==(const ComplexitySignals&) const = default;
};
BOOST_DESCRIBE_STRUCT(ComplexitySignals, (),
                      (prompt_length, prompt_length_score, keyword_score, matched_keywords, file_reference_count,
                       file_reference_score, overall_score))

// The compact JSON text of the signals; nothing when a score has no JSON
// form (not finite).
std::optional<std::string> to_stored_json(const ComplexitySignals& signals);

struct TaskClassification {
  ComplexitySignals signals;
  double score = 0.0;       // the signals' overall score
  double confidence = 0.3;  // 0.3 to 1.0: how far the score is from a cut point
  ComplexityLevel level = ComplexityLevel::standard;
};

struct TaskClassifier {
  static TaskClassification classify(std::string_view text);
};

}  // namespace zq::services::task_classifier
