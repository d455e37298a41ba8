/*
 * Decides per file whether its contents still fit the stream's budget, and replaces them with line
 * counts when they do not.
 */
#include "services/live/diff_stream/omit_policy.h"

#include <limits>

namespace zq::services::diff_stream {

namespace {

void omit_content(utils::Diff& diff) {
  // Counts must come before the reset below. If either count is set, both are left as they are.
  if (!diff.additions && !diff.deletions && (diff.oldContent || diff.newContent)) {
    auto [added, removed] = utils::compute_line_change_counts(diff.oldContent.value_or(""), diff.newContent.value_or(""));
    diff.additions = added;
    diff.deletions = removed;
  }
  diff.oldContent.reset();
  diff.newContent.reset();
  diff.contentOmitted = true;
}

}  // namespace

void apply_stream_omit_policy(utils::Diff& diff, std::atomic<std::uint64_t>& cumulative_bytes, bool force,
                              std::uint64_t budget) {
  if (force) {
    omit_content(diff);
    return;
  }
  const std::uint64_t size = (diff.oldContent ? diff.oldContent->size() : 0) + (diff.newContent ? diff.newContent->size() : 0);
  // Nothing to save, so such a diff is not marked as omitted even when the budget is spent.
  if (size == 0) return;
  const std::uint64_t current = cumulative_bytes.load();
  // Clamped at the maximum, as a wrapped sum would look small and pass the check.
  const std::uint64_t total = current > std::numeric_limits<std::uint64_t>::max() - size
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : current + size;
  if (total > budget) omit_content(diff);
  else cumulative_bytes.fetch_add(size);
}

std::string prefix_path(std::string_view path, const std::optional<std::string>& prefix) {
  // An empty prefix would otherwise give "/src/a.rs".
  if (!prefix || prefix->empty()) return std::string(path);
  std::string out = *prefix;
  out += '/';
  out += path;
  return out;
}

}  // namespace zq::services::diff_stream
