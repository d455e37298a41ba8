/*
 * Guesses the kind of work from the prompt and the file paths. detect lower-cases the prompt once,
 * scores it against each rule of the table, sorts the scores and returns the best with its signals
 * and multipliers. A rule gains its file score at most once and then a fixed step per matching
 * keyword until it reaches its stopping point. Table order matters twice: it settles ties between
 * kinds and fixes the order of the signals.
 */
#include "services/usage/token_usage/keyword_scenario_detector.h"

#include <algorithm>
#include <initializer_list>

#include "utils/text/text.h"

namespace zq::services::token_usage {

namespace {

// Says how a rule's file entries are compared with paths; none goes with an empty list, so no
// comparison takes place.
enum class ScenarioFileTest { none, extension, pattern };

// stop_at ends the keyword walk but does not cap the score, because it is tested after the step is
// added. The lists are views of constant tables, so copying a rule does not copy its words.
struct ScenarioRule {
  Scenario scenario;
  ScenarioFileTest file_test;
  std::initializer_list<std::string_view> files;
  double file_score;
  std::initializer_list<std::string_view> keywords;
  double increment;
  double stop_at;
};

// In enumeration order; every list's order decides the signals reported.
const ScenarioRule kScenarioRules[] = {
    {Scenario::coding,
     ScenarioFileTest::extension,
     {".rs", ".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".java", ".c", ".cpp", ".h", ".swift", ".kt", ".rb", ".cs"},
     0.3,
     {"implement", "function", "method", "class", "struct", "enum", "refactor", "bug", "fix", "feature", "api",
      "endpoint", "component", "module", "import", "export"},
     0.1,
     0.8},
    {Scenario::documentation,
     ScenarioFileTest::extension,
     {".md", ".mdx", ".rst", ".txt", ".adoc"},
     0.4,
     {"document", "readme", "docs", "write docs", "documentation", "guide", "tutorial", "explain", "description",
      "comment"},
     0.15,
     0.9},
    {Scenario::data_analysis,
     ScenarioFileTest::none,
     {},
     0.0,
     {"pandas", "numpy", "dataframe", "dataset", "csv", "excel", "chart", "plot", "graph", "statistics", "correlation",
      "regression", "data analysis", "visualization", "aggregate", "sql query", "pivot", "histogram"},
     0.2,
     0.9},
    {Scenario::video_production,
     ScenarioFileTest::none,
     {},
     0.0,
     {"remotion", "video", "animation", "render video", "scene", "ffmpeg", "subtitle", "voiceover", "tts", "footage"},
     0.25,
     0.9},
    {Scenario::design,
     ScenarioFileTest::none,
     {},
     0.0,
     {"sharp", "canvas", "image processing", "resize image", "thumbnail", "icon", "design", "ui design", "mockup",
      "wireframe", "figma", "sketch", "svg"},
     0.2,
     0.9},
    {Scenario::testing,
     ScenarioFileTest::pattern,
     {".test.ts", ".test.tsx", ".test.js", ".spec.ts", ".spec.js", "_test.rs", "_test.go", "test_"},
     0.4,
     {"test", "cargo test", "pnpm test", "vitest", "jest", "playwright", "e2e", "unit test", "integration test",
      "coverage", "assert", "mock", "fixture"},
     0.15,
     0.9},
    {Scenario::devops,
     ScenarioFileTest::none,
     {},
     0.0,
     {"docker", "dockerfile", "deploy", "deployment", "ci/cd", "pipeline", "kubernetes", "k8s", "nginx", "terraform",
      "ansible", "github actions", "workflow", "infrastructure", "container", "compose"},
     0.2,
     0.9},
    {Scenario::research,
     ScenarioFileTest::none,
     {},
     0.0,
     {"analyze", "compare", "evaluate", "research", "deep dive", "investigation", "root cause", "trade-off",
      "benchmark", "pros and cons", "architecture review", "design decision"},
     0.2,
     0.9},
};

struct ScenarioScore {
  Scenario scenario;
  double confidence;
  std::vector<std::string> signals;
};

// Paths keep their case, so "README.MD" does not match ".md". A pattern may occur anywhere in the
// path, directories included.
bool scenario_file_matches(ScenarioFileTest test, std::string_view entry, const std::vector<std::string>& paths) {
  return std::ranges::any_of(paths, [&](const std::string& path) {
    return test == ScenarioFileTest::extension ? path.ends_with(entry) : path.find(entry) != std::string::npos;
  });
}

ScenarioScore scenario_score(const ScenarioRule& rule, const std::string& text,
                             const std::vector<std::string>& paths) {
  double score = 0.0;
  std::vector<std::string> signals;
  // The first entry in table order that fits some path wins, whatever the order of the paths: for
  // b.py and a.rs the signal is ".rs". Further matches add nothing.
  for (std::string_view entry : rule.files) {
    if (!scenario_file_matches(rule.file_test, entry, paths)) continue;
    signals.push_back((rule.file_test == ScenarioFileTest::extension ? "file_ext:" : "file_pattern:") +
                      std::string(entry));
    score = rule.file_score;
    break;
  }
  for (std::string_view keyword : rule.keywords) {
    // A plain substring search without word bounds: "latest" contains "test".
    if (text.find(keyword) == std::string::npos) continue;
    signals.push_back("keyword:" + std::string(keyword));
    score += rule.increment;
    // Keywords after this point are neither scored nor reported.
    if (score >= rule.stop_at) break;
  }
  // Gives coding a fallback when nothing matched it, so a prompt without matches still has a
  // winner and a signal. A single coding keyword replaces this 0.2 with 0.1, so "bug benchmark"
  // goes to research, which scores 0.2.
  if (rule.scenario == Scenario::coding && signals.empty()) {
    signals.emplace_back("default_baseline");
    score = 0.2;
  }
  // The cap comes before the sort, so kinds that reach 1.0 tie and table order decides.
  return {rule.scenario, std::min(score, 1.0), std::move(signals)};
}

}  // namespace

ScenarioDetectionResult KeywordScenarioDetector::detect(std::string_view text,
                                                        const std::vector<std::string>& file_paths) const {
  const std::string lowered = utils::to_lower_unicode(text);
  std::vector<ScenarioScore> scores;
  for (const auto& rule : kScenarioRules) scores.push_back(scenario_score(rule, lowered, file_paths));
  // The sort must be stable: equal scores keep table order, so coding's baseline beats a single
  // research keyword, both at 0.2.
  std::ranges::stable_sort(scores, [](const ScenarioScore& a, const ScenarioScore& b) {
    return a.confidence > b.confidence;
  });
  ScenarioScore& best = scores.front();
  // Coding scores at least 0.1 on any input, so the best score does not fall below the lower
  // bound. Moving the signals leaves best.scenario readable for the multipliers.
  return {best.scenario, std::clamp(best.confidence, 0.1, 1.0), std::move(best.signals),
          multipliers_for(best.scenario)};
}

}  // namespace zq::services::token_usage
