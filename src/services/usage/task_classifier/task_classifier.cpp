/*
 * Turns prompt text into a complexity level by blending three partial scores: length in bytes,
 * keyword hits and file-like tokens. classify fills the signals first, weighs them by 0.15, 0.65
 * and 0.2, then reads the level and the confidence off the blended score. Keywords are sought in a
 * lower-cased copy, while file references are counted in the text as given. With no keyword the
 * score tops out at 0.135 + 0.13 + 0.16 = 0.425, below the cut for complex, so only a keyword can
 * lift a prompt past standard.
 */
#include "services/usage/task_classifier/task_classifier.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "utils/json/record.h"
#include "utils/text/text.h"

namespace zq::services::task_classifier {

namespace {

// The span only views its words, so the table behind it must outlive this struct; the tables below
// are constants.
struct ClassifierKeywords {
  std::string_view prefix;
  double step;
  std::span<const std::string_view> words;
};

// Keywords here must be lower-case, because they are sought in lower-cased text.
constexpr std::array<std::string_view, 7> kTrivialKeywords{"fix typo",    "rename",         "formatting",    "indent",
                                                           "add comment", "remove comment", "update version"};
constexpr std::array<std::string_view, 13> kComplexKeywords{
    "refactor", "architecture", "redesign",     "migrate",       "rewrite",         "optimize",  "performance",
    "security", "multi-file",   "cross-module", "system design", "database schema", "api design"};
constexpr std::array<std::string_view, 10> kResearchKeywords{
    "analyze",       "compare",    "evaluate",        "research",  "deep dive",
    "investigation", "root cause", "design decision", "trade-off", "benchmark"};
constexpr std::array<std::string_view, 19> kFileExtensions{".rs",   ".ts",   ".tsx", ".js",   ".jsx",   ".py", ".go",
                                                           ".java", ".c",    ".cpp", ".h",    ".swift", ".kt", ".sql",
                                                           ".toml", ".yaml", ".yml", ".json", ".md"};

// The cut points between the levels, lowest first.
constexpr std::array<double, 3> kLevelCuts{0.2, 0.45, 0.65};

double classifier_length_score(std::size_t bytes) {
  if (bytes <= 100) return 0.1;
  if (bytes <= 300) return 0.3;
  if (bytes <= 600) return 0.5;
  if (bytes <= 1000) return 0.7;
  return 0.9;
}

double classifier_file_score(std::uint64_t count) {
  if (count == 0) return 0.0;
  if (count <= 2) return 0.2;
  if (count <= 5) return 0.5;
  return 0.8;
}

// An extension counts only at the very end of a token: "main.rs," fails, but "src/main.rs," passes
// by its slash. The four-byte minimum drops "a/b". The http test limits the slash rule alone, so a
// link ending in ".md" still counts.
bool classifier_is_file_reference(std::string_view token) {
  for (const auto ext : kFileExtensions)
    if (token.ends_with(ext)) return true;
  return token.find('/') != std::string_view::npos && token.size() >= 4 && !token.starts_with("http");
}

std::uint64_t classifier_count_file_references(std::string_view text) {
  std::uint64_t count = 0;
  std::size_t i = 0, start = 0;
  // Closes the token that began at start; the end > start check skips the empty tokens between
  // neighbouring spaces.
  const auto token_ends = [&](std::size_t end) {
    if (end > start && classifier_is_file_reference(text.substr(start, end - start))) ++count;
  };
  while (i < text.size()) {
    if (const std::size_t ws = utils::whitespace_length_at(text, i); ws > 0) {
      token_ends(i);
      // One whitespace character may span several bytes, so the step is its full length.
      i += ws;
      start = i;
    } else {
      ++i;
    }
  }
  // The last token has no whitespace after it to close it.
  token_ends(text.size());
  return count;
}

}  // namespace

std::string_view to_string(ComplexityLevel level) {
  switch (level) {
    case ComplexityLevel::trivial:
      return "trivial";
    case ComplexityLevel::standard:
      return "standard";
    case ComplexityLevel::complex:
      return "complex";
    case ComplexityLevel::research:
      return "research";
  }
  // Reached only by a value outside the four enumerators.
  return "standard";
}

std::string_view display_name(ComplexityLevel level) {
  switch (level) {
    case ComplexityLevel::trivial:
      return "Trivial";
    case ComplexityLevel::standard:
      return "Standard";
    case ComplexityLevel::complex:
      return "Complex";
    case ComplexityLevel::research:
      return "Research";
  }
  return "Standard";
}

std::optional<std::string> to_stored_json(const ComplexitySignals& signals) {
  for (const double v :
       {signals.prompt_length_score, signals.keyword_score, signals.file_reference_score, signals.overall_score})
    if (!std::isfinite(v)) return std::nullopt;
  return utils::json::to_json(signals);
}

TaskClassification TaskClassifier::classify(std::string_view text) {
  ComplexitySignals s;
  s.prompt_length = text.size();
  s.prompt_length_score = classifier_length_score(text.size());

  const std::string lower = utils::to_lower_unicode(text);
  double keywords = 0.2;
  const std::array<ClassifierKeywords, 3> lists{{{"-trivial:", -0.15, kTrivialKeywords},
                                                 {"+complex:", 0.15, kComplexKeywords},
                                                 {"+research:", 0.25, kResearchKeywords}}};
  for (const auto& list : lists)
    for (const auto word : list.words)
      if (lower.find(word) != std::string::npos) {
        // The step applies once per keyword, however often the text repeats it.
        keywords += list.step;
        s.matched_keywords.push_back(std::string(list.prefix) + std::string(word));
      }
  // Clamping waits for the full sum: two trivial hits give 0.2 - 0.3 = -0.1, stored as 0.
  s.keyword_score = std::clamp(keywords, 0.0, 1.0);

  s.file_reference_count = classifier_count_file_references(text);
  s.file_reference_score = classifier_file_score(s.file_reference_count);
  s.overall_score = 0.15 * s.prompt_length_score + 0.65 * s.keyword_score + 0.2 * s.file_reference_score;

  TaskClassification c;
  c.score = s.overall_score;
  // The comparisons are strict, so a score equal to a cut takes the higher level.
  c.level = c.score < kLevelCuts[0]   ? ComplexityLevel::trivial
            : c.score < kLevelCuts[1] ? ComplexityLevel::standard
            : c.score < kLevelCuts[2] ? ComplexityLevel::complex
                                      : ComplexityLevel::research;
  double nearest = std::abs(c.score - kLevelCuts[0]);
  for (const double cut : kLevelCuts) nearest = std::min(nearest, std::abs(c.score - cut));
  // A distance up to 0.075 gives the floor of 0.3, and 0.25 or more gives 1.0. A score of 0.015
  // lies 0.185 from the first cut, which gives 0.74.
  c.confidence = std::clamp(nearest * 4.0, 0.3, 1.0);
  c.signals = std::move(s);
  return c;
}

}  // namespace zq::services::task_classifier
