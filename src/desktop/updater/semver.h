// Semantic versions as release manifests give them: major.minor.patch with
// optional pre-release and build parts; leading "v" characters are dropped.
// Ordered by the numbers, then the pre-release part (a version without one is
// greater), then the build part. Plain values.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zq::desktop::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // dot-separated identifiers

  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace zq::desktop::updater
