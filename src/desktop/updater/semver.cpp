/*
 * Parses, prints and orders semantic versions. Parsing works from the right, cutting off the build
 * part, then the pre-release part, and splitting what remains into three numbers; any failure is
 * returned as text. Comparison relies on what parsing has refused, namely leading zeros in numeric
 * pre-release identifiers, so that numbers of any length can be compared as strings.
 */
#include "desktop/updater/semver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zq::desktop::updater {

namespace {

// An empty string is not a number here, although all_of alone would accept it.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return std::unexpected(fmt::format("invalid {} version number \"{}\"", what, s));
  if (s.size() > 1 && s[0] == '0') return std::unexpected(fmt::format("{} version number has a leading zero", what));
  std::uint64_t value = 0;
  // The digits are already checked, so what can still fail is a value that does not fit in 64
  // bits.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || p != s.data() + s.size()) return std::unexpected(fmt::format("{} version number too large", what));
  return value;
}

std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, std::string_view what) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const auto dot = s.find('.', start);
    const auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Covers an empty input, two dots in a row and a trailing dot: for "a." the next start equals
    // the length, where substr still gives an empty part.
    if (part.empty()) return std::unexpected(fmt::format("empty identifier in {}", what));
    if (!std::all_of(part.begin(), part.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }))
      return std::unexpected(fmt::format("invalid character in {}", what));
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric identifiers compare as numbers and come before alphanumeric ones.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Walks the shared positions and returns at the first difference. For "beta.2" and "beta.11" the
  // first parts are equal, then "2" is shorter than "11" and so is less.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;  // no leading zeros in pre-release numbers
      if (auto c = a[i] <=> b[i]; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal, so the longer list is greater: "alpha" comes before
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  SemVer v;
  std::string_view core = text;
  // The build part has to go first because it may contain dashes: in "1.0.0+a-b" the dash must not
  // start a pre-release part.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(core.substr(plus + 1), "build metadata");
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // The first dash ends the numbers; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(core.substr(dash + 1), "pre-release identifier");
    if (!pre) return std::unexpected(pre.error());
    for (const auto& id : *pre)
      if (all_digits(id) && id.size() > 1 && id[0] == '0')
        return std::unexpected("invalid leading zero in pre-release identifier");
    v.pre = std::move(*pre);
    core = core.substr(0, dash);
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected(fmt::format("unexpected version \"{}\": expected major.minor.patch", text));
    parts[i] = core.substr(0, dot);
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  auto major = number(parts[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = number(parts[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = number(parts[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  auto join = [](const std::vector<std::string>& ids) { return fmt::format("{}", fmt::join(ids, ".")); };
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  // Needed before the lists are compared, since by length alone an empty pre-release part would
  // come out as less, placing 1.4.0 before 1.4.0-beta.
  if (pre.empty() != other.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  return compare_identifiers(build, other.build);
}

}  // namespace zq::desktop::updater
