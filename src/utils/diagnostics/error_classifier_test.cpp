#include "utils/diagnostics/error_classifier.h"

#include <gtest/gtest.h>

namespace zq::utils {
namespace {

TEST(ClassifyError, ContextOverflowInItsManyWordings) {
  const std::pair<const char*, bool> cases[] = {
      {"Prompt is too long", true},
      {"PROMPT IS TOO LONG", true},
      {"Context window exceeded", true},
      {"context length exceeded", true},
      {"This model's maximum context length is 200000 tokens", true},
      {"token limit exceeded", true},
      {"Tokens per request limit exceeded", true},
      {"step 1: context\nstep 2: overflow", true},
      {"Rate limit exceeded", false},
      {"input too long", false},
      {"", false},
  };
  for (auto [text, overflow] : cases)
    EXPECT_EQ(classify_error(text), overflow ? std::optional<std::string>("contextOverflow") : std::nullopt)
        << text;
}

}  // namespace
}  // namespace zq::utils
