// The texts of a direct merge: the squash commit's message, built from the
// task and the branch's commit subjects, and the count read back from the git
// layer's "branches diverged" text. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::routes::task_attempts {

// "<headline> (zelqo <short id>)", then the task title when it differs from
// the headline, the description, and the subjects oldest first; `subjects`
// is newest first. The headline is the newest subject's first line, else the
// title, cut to 120 characters; the message is cut to 4096 bytes on a
// character boundary.
std::string build_merge_commit_message(std::string_view title, const std::optional<std::string>& description,
                                       std::string_view short_id, const std::vector<std::string>& subjects);

// The number between "is " and " commits" in "... is N commits ahead of ...";
// 0 when there is none.
std::uint64_t commits_behind(std::string_view diverged_text);

}  // namespace zq::server::routes::task_attempts
