// The rules of one ignore file (".gitignore", ".ignore", info/exclude, the
// global excludes file) with git's pattern syntax, and git's wildcard matcher.
// Immutable once built; safe to share between threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::walker {

// git's wildmatch with WM_PATHNAME: "*", "?" and brackets never match "/";
// "**" between slashes (or at either end) matches any number of directories.
bool wildmatch(std::string_view pattern, std::string_view text);

// Why `pattern` can match nothing at all (a bracket expression left open, an
// unknown class name such as "[[:bogus:]]"); nothing when it is well formed.
std::optional<std::string> wildmatch_pattern_error(std::string_view pattern);

class IgnoreRules {
 public:
  enum class Match { none, ignore, whitelist };

  // Patterns apply to paths relative to `base` (the directory the file sits in,
  // or the repository root for info/exclude and the global file).
  static IgnoreRules parse(std::string_view content);
  // Nothing when the file is missing, unreadable or holds no pattern.
  static std::optional<IgnoreRules> from_file(const std::filesystem::path& file);

  // `rel` is "/"-separated and relative to the rules' base; the last matching
  // pattern decides.
  Match matched(std::string_view rel, bool is_dir) const;
  // False only when no pattern can match anything below the directory `dir_rel`
  // (e.g. "config/*.json" and "src"), so that a walk may skip it.
  bool may_match_below(std::string_view dir_rel) const;
  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // holds a "/": matched against the whole relative path
  };
  std::vector<Pattern> patterns_;
};

}  // namespace zq::services::walker
