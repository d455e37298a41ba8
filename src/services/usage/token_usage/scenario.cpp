#include "services/usage/token_usage/scenario.h"

namespace zq::services::token_usage {

std::string_view as_str(Scenario scenario) {
  switch (scenario) {
    case Scenario::coding: return "coding";
    case Scenario::documentation: return "documentation";
    case Scenario::data_analysis: return "data_analysis";
    case Scenario::video_production: return "video_production";
    case Scenario::design: return "design";
    case Scenario::testing: return "testing";
    case Scenario::devops: return "devops";
    case Scenario::research: return "research";
  }
  return "coding";
}

ScenarioMultipliers ScenarioDetector::multipliers_for(Scenario scenario) {
  switch (scenario) {
    case Scenario::coding: return {1.0, 1.0, true, "sonnet"};
    case Scenario::documentation: return {0.5, 2.0, false, "sonnet"};
    case Scenario::data_analysis: return {1.5, 1.0, false, "opus"};
    case Scenario::video_production: return {0.3, 0.5, false, "haiku"};
    case Scenario::design: return {0.3, 0.5, false, "haiku"};
    case Scenario::testing: return {0.8, 1.0, true, "sonnet"};
    case Scenario::devops: return {0.5, 1.0, false, "sonnet"};
    case Scenario::research: return {2.0, 1.5, false, "opus"};
  }
  return {1.0, 1.0, true, "sonnet"};
}

}  // namespace zq::services::token_usage
