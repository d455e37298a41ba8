// One file's change as shown to the user (`Diff`), and the stateless helpers
// that produce or repair unified-diff text and count changed lines. Pure
// functions; safe from any thread.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/values/uuid.h"

namespace zq::utils {

enum class DiffChangeKind { added, deleted, modified, renamed, copied, permissionChange };
BOOST_DESCRIBE_ENUM(DiffChangeKind, added, deleted, modified, renamed, copied, permissionChange)

// Members are named as their JSON keys. When contentOmitted is true both
// contents are absent.
struct Diff {
  DiffChangeKind change = DiffChangeKind::modified;
  std::optional<std::string> oldPath{};
  std::optional<std::string> newPath{};
  std::optional<std::string> oldContent{};
  std::optional<std::string> newContent{};
  bool contentOmitted = false;
  std::optional<std::uint64_t> additions{};
  std::optional<std::uint64_t> deletions{};
  std::optional<Uuid> repoId{};
};
BOOST_DESCRIBE_STRUCT(Diff, (), (change, oldPath, newPath, oldContent, newContent, contentOmitted,
                                 additions, deletions, repoId))

// A Myers line diff with three lines of context, under "--- a/<path>" and "+++ b/<path>".
std::string create_unified_diff(std::string_view path, std::string_view old_text,
                                std::string_view new_text);
// An agent's diff text (hunks, bare "@@" headers or bare changed lines) as
// one file's unified diff.
std::string normalize_unified_diff(std::string_view path, std::string_view diff_text);
std::vector<std::string> extract_unified_diff_hunks(std::string_view diff_text);
std::string concatenate_diff_hunks(std::string_view path, const std::vector<std::string>& hunks);

// (additions, deletions); a missing final line feed is not a change, and an
// empty side has no lines.
std::pair<std::uint64_t, std::uint64_t> compute_line_change_counts(std::string_view old_text,
                                                                    std::string_view new_text);

}  // namespace zq::utils
