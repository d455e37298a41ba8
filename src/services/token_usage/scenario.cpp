/*
 * Maps a scenario to its stored name with a switch that has no default, so a compiler can warn
 * about an enumerator without a case; a value outside the enum gives "coding".
 */
#include "services/token_usage/scenario.h"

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

}  // namespace zq::services::token_usage
