/*
 * Finds files by using an ignore pattern the other way round: what the rules would ignore is what
 * gets returned. The same parsed rules serve twice, in the walk's filter to prune directories and
 * in next() to pick files.
 */
#include "services/files/walker/pattern_walk.h"

#include "services/files/walker/ignore_rules.h"

namespace zq::services::walker {

std::expected<PatternWalk, std::string> PatternWalk::create(const std::filesystem::path& root,
                                                          std::string_view pattern) {
  if (auto error = wildmatch_pattern_error(pattern)) return std::unexpected(std::move(*error));
  auto rules = std::make_shared<const IgnoreRules>(IgnoreRules::parse(pattern));
  WalkOptions options;
  options.skip_hidden = false;
  options.git_ignore = false;
  options.dot_ignore = false;
  // Capturing the shared pointer by value keeps the rules alive for as long as the walker holds
  // the filter.
  options.filter = [rules](const WalkEntry& entry) {
    if (entry.name == ".git") return false;
    return !entry.is_dir() || rules->may_match_below(entry.relative);
  };
  return PatternWalk(rules, std::make_unique<Walker>(std::vector<std::filesystem::path>{root}, std::move(options)));
}

std::optional<WalkItem> PatternWalk::next() {
  for (;;) {
    auto item = walker_->next();
    if (!item || !item->has_value()) return item;
    const WalkEntry& entry = **item;
    // A root has an empty relative path, so it is excluded by depth.
    if (entry.kind == EntryKind::file && entry.depth > 0 &&
        rules_->matched(entry.relative, false) == IgnoreRules::Match::ignore)
      return item;
  }
}

}  // namespace zq::services::walker
