// Whether a repository's index lists any path, read in-process: the start of
// a run asks it of every repository, where a git child would cost more than
// the rest of the start. Stateless; any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace zq::git {

// Whether the index of the repository at `repo_path` (no upward search) has
// an entry; none when libgit2 cannot open the repository or read its index
// (an index extension it lacks, say), for the caller to ask the git command.
std::optional<bool> index_has_entries(const std::filesystem::path& repo_path);

}  // namespace zq::git
