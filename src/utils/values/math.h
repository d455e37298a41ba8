// Vector similarity for ranking embeddings. Pure; thread-safe.
#pragma once

#include <span>

namespace zq::utils {

// Computed in 32-bit arithmetic and widened; 0.0 for empty, unequal-length or
// zero vectors.
double cosine_similarity(std::span<const float> a, std::span<const float> b);

}  // namespace zq::utils
