/*
 * Gathers the dot product and both squared lengths in one pass, then divides.
 */
#include "utils/values/math.h"

#include <cmath>

namespace zq::utils {

double cosine_similarity(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return 0.0;
  float dot = 0.0f, norm_a = 0.0f, norm_b = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    norm_a += a[i] * a[i];
    norm_b += b[i] * b[i];
  }
  // A zero vector would otherwise give 0/0, a NaN.
  if (norm_a == 0.0f || norm_b == 0.0f) return 0.0;
  return static_cast<double>(dot / (std::sqrt(norm_a) * std::sqrt(norm_b)));
}

}  // namespace zq::utils
