/*
 * Checks the classifier from prompt to signals, and the stored JSON form of those signals. The
 * classification cases sit in one table and pass through one loop, which compares the score,
 * level, confidence, keywords, file count and byte length. The JSON test compares whole strings,
 * so a change in field order, number format or escaping breaks it.
 */
#include "services/usage/task_classifier/task_classifier.h"

#include <gtest/gtest.h>

#include <limits>

namespace zq::services::task_classifier {
namespace {

using Keywords = std::vector<std::string>;

// One prompt with its expected outcome; the name is printed on failure to tell the rows apart.
struct ClassifyCase {
  const char* name;
  std::string text;
  double score;
  ComplexityLevel level;
  double confidence;
  Keywords keywords;
  std::uint64_t files;
};

// A run of x holds no keyword, whitespace, slash or known extension, so it changes only the length
// score.
std::string classify_padding(std::size_t bytes) { return std::string(bytes, 'x'); }

TEST(TaskClassifier, ScoresLengthKeywordsAndFileReferences) {
  // Six references are one more than the 0.5 band allows, so they earn the top file score of 0.8.
  // The trailing space keeps f.h apart from the text appended to it.
  const std::string six_files = "a.rs b.ts c.py d.go e.md f.h ";
  const ClassifyCase cases[] = {
      {"empty", "", 0.145, ComplexityLevel::trivial, 0.3, {}, 0},
      {"300 bytes", classify_padding(300), 0.175, ComplexityLevel::trivial, 0.3, {}, 0},
      {"301 bytes", classify_padding(301), 0.205, ComplexityLevel::standard, 0.3, {}, 0},
      {"longest without keywords", classify_padding(5000), 0.265, ComplexityLevel::standard, 0.3, {}, 0},
      {"two trivial keywords clamp to zero",
       "fix typo and rename",
       0.015,
       ComplexityLevel::trivial,
       0.74,
       {"-trivial:fix typo", "-trivial:rename"},
       0},
      {"keywords in any case, extensions in exact case",
       "Refactor Main.RS",
       0.2425,
       ComplexityLevel::standard,
       0.3,
       {"+complex:refactor"},
       0},
      {"slashes, length and addresses",
       "a/b src/ http://x/y https://example.com/README.md",
       0.185,
       ComplexityLevel::trivial,
       0.3,
       {},
       2},
      {"a keyword written twice counts once",
       "refactor, then REFACTOR again",
       0.2425,
       ComplexityLevel::standard,
       0.3,
       {"+complex:refactor"},
       0},
      {"the highest score",
       six_files + "analyze, compare, evaluate and research " + classify_padding(1000),
       0.945,
       ComplexityLevel::research,
       1.0,
       {"+research:analyze", "+research:compare", "+research:evaluate", "+research:research"},
       6},
      {"non-ASCII text around keywords and wide spaces between tokens",
       "\xC3\x9C"
       "BER DIE ARCHITECTURE \xC3\x84NDERN: src/db\xE3\x80\x80main.rs",
       0.2825,
       ComplexityLevel::standard,
       0.33,
       {"+complex:architecture"},
       2},
  };
  for (const auto& c : cases) {
    const auto got = TaskClassifier::classify(c.text);
    // The weighted sum is rounded in binary, so it is compared within a tolerance.
    EXPECT_NEAR(got.score, c.score, 1e-12) << c.name;
    // The two are copies of one value, so here equality must be exact.
    EXPECT_EQ(got.score, got.signals.overall_score) << c.name;
    EXPECT_EQ(got.level, c.level) << c.name;
    EXPECT_NEAR(got.confidence, c.confidence, 1e-12) << c.name;
    EXPECT_EQ(got.signals.matched_keywords, c.keywords) << c.name;
    EXPECT_EQ(got.signals.file_reference_count, c.files) << c.name;
    // The length is in bytes, so the row with non-ASCII text counts more than its characters.
    EXPECT_EQ(got.signals.prompt_length, c.text.size()) << c.name;
  }
}

TEST(ComplexitySignals, TheStoredFormIsCompactInFieldOrderWithEscapes) {
  // The fields left out of the initializer keep their defaults, yet still appear in the JSON as an
  // empty list and a zero count.
  EXPECT_EQ(to_stored_json({.prompt_length = 42,
                            .prompt_length_score = 0.1,
                            .keyword_score = 0.0,
                            .file_reference_score = 0.0,
                            .overall_score = 0.015}),
            R"({"prompt_length":42,"prompt_length_score":0.1,"keyword_score":0.0,"matched_keywords":[],)"
            R"("file_reference_count":0,"file_reference_score":0.0,"overall_score":0.015})");
  // A quote and a backslash inside a keyword must come out escaped.
  EXPECT_EQ(
      to_stored_json({.prompt_length = 7,
                      .prompt_length_score = 1.0,
                      .keyword_score = 0.35,
                      .matched_keywords = {"+complex:a\"b\\c"},
                      .file_reference_count = 3,
                      .file_reference_score = 0.5,
                      .overall_score = 0.2425}),
      R"({"prompt_length":7,"prompt_length_score":1.0,"keyword_score":0.35,"matched_keywords":["+complex:a\"b\\c"],)"
      R"("file_reference_count":3,"file_reference_score":0.5,"overall_score":0.2425})");
  // This prompt matches no keyword and names no file, so a real classification shows the empty
  // list and zero count side by side.
  const auto plain = to_stored_json(TaskClassifier::classify("Write the docs").signals);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find(R"("matched_keywords":[],"file_reference_count":0,)"), std::string::npos) << *plain;
  // One score that is not finite is enough to refuse the whole text.
  EXPECT_EQ(to_stored_json({.overall_score = std::numeric_limits<double>::quiet_NaN()}), std::nullopt);
}

}  // namespace
}  // namespace zq::services::task_classifier
