// The kind of work a task is (coding, documentation, …), detected from its
// text and file paths, with the multipliers and model tier of each kind;
// budgets' "scenario:<name>" scopes and token records are filed under it.
// The detector is shared by every attempt start; implementations are
// thread-safe.
#pragma once

#include <array>
#include <boost/describe.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/record.h"

namespace zq::services::token_usage {

// In tie-break order: of equal confidences the earlier kind wins.
enum class Scenario { coding, documentation, data_analysis, video_production, design, testing, devops, research };

// The JSON form; devops alone differs from `as_str`.
inline constexpr std::array<utils::json::EnumText<Scenario>, 8> kScenarioTexts{{
    {Scenario::coding, "coding"},
    {Scenario::documentation, "documentation"},
    {Scenario::data_analysis, "data_analysis"},
    {Scenario::video_production, "video_production"},
    {Scenario::design, "design"},
    {Scenario::testing, "testing"},
    {Scenario::devops, "dev_ops"},
    {Scenario::research, "research"},
}};

// The name budgets' "scenario:<name>" scopes and token records use.
std::string_view as_str(Scenario scenario);

struct ScenarioMultipliers {
  double thinking_multiplier = 1.0;
  double output_multiplier = 1.0;
  bool use_ast_chunking = false;
  std::string recommended_model_tier{};  // "sonnet", "opus" or "haiku"

  bool operator==(const ScenarioMultipliers&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScenarioMultipliers, (),
                      (thinking_multiplier, output_multiplier, use_ast_chunking, recommended_model_tier))

struct ScenarioDetectionResult {
  Scenario scenario = Scenario::coding;
  double confidence = 0.0;                   // 0.1 to 1.0
  std::vector<std::string> matched_signals{};  // the winner's evidence, in the order found
  ScenarioMultipliers multipliers{};
};
BOOST_DESCRIBE_STRUCT(ScenarioDetectionResult, (), (scenario, confidence, matched_signals, multipliers))

class ScenarioDetector {
 public:
  virtual ~ScenarioDetector() = default;
  // Never fails; file paths are compared as given.
  virtual ScenarioDetectionResult detect(std::string_view text, const std::vector<std::string>& file_paths) const = 0;

  static ScenarioMultipliers multipliers_for(Scenario scenario);
};

}  // namespace zq::services::token_usage

template <>
struct zq::utils::json::TextCodec<zq::services::token_usage::Scenario>
    : EnumTextTable<zq::services::token_usage::Scenario, zq::services::token_usage::kScenarioTexts> {};
