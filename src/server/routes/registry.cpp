#include "server/routes/registry.h"

#include <algorithm>
#include <stdexcept>

namespace zq::server::routes {

RouteRegistry& RouteRegistry::add(std::string_view family, FamilyBuilder builder) {
  bool known = std::ranges::find(kFamiliesWithExtensions, family) != kFamiliesWithExtensions.end() ||
               std::ranges::find(kFamiliesAfterExtensions, family) != kFamiliesAfterExtensions.end() ||
               std::ranges::any_of(kNestedFamilies, [&](const auto& n) { return n.first == family; });
  if (!known) throw std::logic_error("unknown route family: " + std::string(family));
  if (!builders_.emplace(std::string(family), std::move(builder)).second)
    throw std::logic_error("route family registered twice: " + std::string(family));
  return *this;
}

const FamilyBuilder* RouteRegistry::find(std::string_view family) const {
  auto it = builders_.find(family);
  return it == builders_.end() ? nullptr : &it->second;
}

RouteRegistry builtin_families() {
  // Each route family adds its `router` here as it is built.
  return RouteRegistry{};
}

}  // namespace zq::server::routes
