// Scenario detection by constant keyword, extension and file-name tables:
// each kind of work scores its matches in table order and the best score
// wins. Stateless and pure; thread-safe.
#pragma once

#include "services/usage/token_usage/scenario.h"

namespace zq::services::token_usage {

class KeywordScenarioDetector final : public ScenarioDetector {
 public:
  ScenarioDetectionResult detect(std::string_view text, const std::vector<std::string>& file_paths) const override;
};

}  // namespace zq::services::token_usage
