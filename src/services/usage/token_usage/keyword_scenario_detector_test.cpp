/*
 * Pins the detector's winners, exact confidences and signal order, plus the JSON form of a result.
 * One table drives the main test, with rows for ties, early stopping, case handling and the cap.
 * Reordering a rule or keyword in the detector's tables can break rows here even when the set of
 * words stays the same.
 */
#include "services/usage/token_usage/keyword_scenario_detector.h"

#include <gtest/gtest.h>

namespace zq::services::token_usage {
namespace {

using Signals = std::vector<std::string>;

// Several rows match more than one kind. "the latest capital" also contains "api", but coding's
// 0.1 loses to testing's 0.15. The ".test.tsx" path gives coding 0.3 by extension, while testing
// gets 0.4 + 0.15 + 0.15.
TEST(KeywordScenarioDetector, ScoresWinnersAndSignalsAsTheTablesSay) {
  // Holds the sixteen coding keywords in table order, so the reported signals show where the walk
  // stops. Eight steps of 0.1 add up to 0.7999999999999999, just short of 0.8, so a ninth is
  // taken. With a file's 0.3 the sixth keyword is the last.
  const std::string all_coding =
      "implement function method class struct enum refactor bug fix feature api endpoint component module import "
      "export";
  struct Case {
    const char* name;
    std::string prompt;
    std::vector<std::string> paths;
    Scenario scenario;
    double confidence;
    Signals signals;
  } cases[] = {
      {"empty", "", {}, Scenario::coding, 0.2, {"default_baseline"}},
      {"a tie goes to the earlier kind", "benchmark", {}, Scenario::coding, 0.2, {"default_baseline"}},
      {"three coding keywords", "fix the bug in this class", {}, Scenario::coding, 0.30000000000000004,
       {"keyword:class", "keyword:bug", "keyword:fix"}},
      {"three data keywords", "plot a chart of the csv", {}, Scenario::data_analysis, 0.6000000000000001,
       {"keyword:csv", "keyword:chart", "keyword:plot"}},
      {"docs beat the api keyword", "Write docs for the API", {}, Scenario::documentation, 0.3,
       {"keyword:docs", "keyword:write docs"}},
      {"extension in table order", "", {"b.py", "a.rs"}, Scenario::coding, 0.3, {"file_ext:.rs"}},
      {"a test file and a prompt", "add unit test", {"src/widget.test.tsx"}, Scenario::testing, 0.7000000000000001,
       {"file_pattern:.test.ts", "keyword:test", "keyword:unit test"}},
      {"a text file", "", {"requirements.txt"}, Scenario::documentation, 0.4, {"file_ext:.txt"}},
      {"extensions are case-sensitive", "", {"README.MD"}, Scenario::coding, 0.2, {"default_baseline"}},
      {"the prompt is lower-cased", "DOCKER DEPLOY", {}, Scenario::devops, 0.4, {"keyword:docker", "keyword:deploy"}},
      {"substrings match without word bounds", "the latest capital", {}, Scenario::testing, 0.15, {"keyword:test"}},
      {"nine coding keywords stop the walk", all_coding, {}, Scenario::coding, 0.8999999999999999,
       {"keyword:implement", "keyword:function", "keyword:method", "keyword:class", "keyword:struct", "keyword:enum",
        "keyword:refactor", "keyword:bug", "keyword:fix"}},
      {"with a file six keywords stop it", all_coding, {"main.rs"}, Scenario::coding, 0.8999999999999999,
       {"file_ext:.rs", "keyword:implement", "keyword:function", "keyword:method", "keyword:class", "keyword:struct",
        "keyword:enum"}},
      {"full Unicode lower-casing", "ÜBER VIDEO SCENE", {}, Scenario::video_production, 0.5,
       {"keyword:video", "keyword:scene"}},
      {"confidence is capped at one", "docker deploy pipeline nginx terraform ansible", {}, Scenario::devops, 1.0,
       {"keyword:docker", "keyword:deploy", "keyword:pipeline", "keyword:nginx", "keyword:terraform"}},
  };
  const KeywordScenarioDetector detector;
  for (const auto& c : cases) {
    const auto r = detector.detect(c.prompt, c.paths);
    EXPECT_EQ(r.scenario, c.scenario) << c.name;
    // Values such as 0.30000000000000004 come from repeated addition; replacing the sum with a
    // multiplication could change the last digits and fail here.
    EXPECT_EQ(r.confidence, c.confidence) << c.name;  // exact doubles
    EXPECT_EQ(r.matched_signals, c.signals) << c.name;
    // The multipliers must belong to the winning kind, so they are looked up again from the
    // expected scenario.
    EXPECT_EQ(r.multipliers, ScenarioDetector::multipliers_for(c.scenario)) << c.name;
  }
}

// One scenario has two spellings: as_str yields "devops", while the JSON writes "dev_ops". Code
// that reads either form must not swap them.
TEST(KeywordScenarioDetector, DevopsIsWrittenDevOpsButNamedDevops) {
  const auto r = KeywordScenarioDetector{}.detect("docker deploy", {});
  EXPECT_EQ(as_str(r.scenario), "devops");
  // Two keywords at 0.2 each make the 0.4.
  EXPECT_EQ(utils::json::to_json(r),
            R"({"scenario":"dev_ops","confidence":0.4,"matched_signals":["keyword:docker","keyword:deploy"],)"
            R"("multipliers":{"thinking_multiplier":0.5,"output_multiplier":1.0,"use_ast_chunking":false,)"
            R"("recommended_model_tier":"sonnet"}})");
}

}  // namespace
}  // namespace zq::services::token_usage
