/*
 * Turns the failure held in an ImageError into display text.
 */
#include "services/files/image/image_error.h"

#include <fmt/format.h>

namespace zq::services::image {

namespace {
// Merges lambdas into one callable, whose overloads std::visit picks from by the variant's current
// type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

// An alternative of kind without a lambda here does not compile, and each lambda returns
// std::string because std::visit needs one common type.
std::string ImageError::to_string() const {
  return std::visit(Overload{
                        [](const Io& e) { return "IO error: " + e.code.message(); },
                        [](const Database& e) { return "Database error: " + e.error.to_string(); },
                        [](const InvalidFormat&) { return std::string("Invalid image format"); },
                        [](const TooLarge& e) { return fmt::format("Image too large: {} bytes (max: {} bytes)", e.size, e.max); },
                        [](const NotFound&) { return std::string("Image not found"); },
                        [](const ResponseBuildError& e) { return "Failed to build response: " + e.text; },
                        [](const LinkedImagesDir&) { return std::string("The images directory is a link"); },
                    },
                    kind);
}

}  // namespace zq::services::image
