// Readers of git's porcelain and listing outputs. Pure functions over the
// captured text; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "git/cli/records.h"

namespace zq::git {

// "status --porcelain -z" records; renames and copies take the next record as source.
WorktreeStatusSummary parse_porcelain_status(std::string_view bytes);
// "worktree list --porcelain"; records without a HEAD line (a bare main entry) are left out.
std::vector<WorktreeEntry> parse_worktree_list(std::string_view text);
// "diff --name-status -M" lines.
std::vector<StatusDiffEntry> parse_name_status(std::string_view text);
ChangeType change_type_from_field(std::string_view field);
// "branch -a --format=%(refname:short)|%(committerdate:unix)|%(HEAD)".
std::vector<CliBranch> parse_branch_listing(std::string_view text);
// "remote -v"; the first line of each remote wins.
std::vector<RemoteEntry> parse_remote_listing(std::string_view text);
// Non-empty NUL-separated names.
std::vector<std::string> split_nul(std::string_view bytes);

}  // namespace zq::git
