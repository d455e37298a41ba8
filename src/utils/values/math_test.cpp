/*
 * Pins the zero results for degenerate input and the exact 32-bit result for ordinary input.
 */
#include "utils/values/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zq::utils {
namespace {

TEST(CosineSimilarity, DegenerateInputsGiveZero) {
  EXPECT_EQ(cosine_similarity({}, {}), 0.0);
  const std::vector<float> three{1, 2, 3}, four{1, 2, 3, 4}, zeros{0, 0, 0};
  EXPECT_EQ(cosine_similarity(three, four), 0.0);
  EXPECT_EQ(cosine_similarity(zeros, three), 0.0);
  EXPECT_EQ(cosine_similarity(three, zeros), 0.0);
}

TEST(CosineSimilarity, MatchesA32BitComputationExactly) {
  const std::vector<float> v{0.1f, 0.7f, -0.3f}, neg{-0.1f, -0.7f, 0.3f}, x{1, 0}, y{0, 1};
  // Rounding in the square roots can leave the quotient slightly off 1, hence the tolerance.
  EXPECT_NEAR(cosine_similarity(v, v), 1.0, 1e-6);
  EXPECT_NEAR(cosine_similarity(v, neg), -1.0, 1e-6);
  EXPECT_EQ(cosine_similarity(x, y), 0.0);

  const std::vector<float> a{0.3f, 0.1f, 0.9f}, b{0.2f, 0.8f, 0.4f};
  // Sums in `float` and in the same order as the function; `double` sums would round differently
  // and could miss the exact match below.
  float dot = 0, na = 0, nb = 0;
  for (int i = 0; i < 3; ++i) dot += a[i] * b[i], na += a[i] * a[i], nb += b[i] * b[i];
  const float expected = dot / (std::sqrt(na) * std::sqrt(nb));
  EXPECT_EQ(cosine_similarity(a, b), static_cast<double>(expected));
}

}  // namespace
}  // namespace zq::utils
