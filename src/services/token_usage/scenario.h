// The kind of work a task is (coding, documentation, …), detected from its
// text, under which budgets and token records are filed. The detector is
// shared by every attempt start; implementations are thread-safe.
#pragma once

#include <string_view>

namespace zq::services::token_usage {

enum class Scenario { coding, documentation, data_analysis, video_production, design, testing, devops, research };

// The name budgets' "scenario:<name>" scopes and token records use.
std::string_view as_str(Scenario scenario);

struct ScenarioDetection {
  Scenario scenario = Scenario::coding;
  double confidence = 0.0;
};

class ScenarioDetector {
 public:
  virtual ~ScenarioDetector() = default;
  // Never fails.
  virtual ScenarioDetection detect(std::string_view text) const = 0;
};

}  // namespace zq::services::token_usage
