// Bringing a repository's file-search index to a new HEAD without walking the
// whole working tree: the paths where the two commits' trees differ are the
// only places read from disk again. The result is what a full build gives as
// long as nothing else changed on disk since the index was built. Stateless;
// blocks the calling thread; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/file_search/file_index.h"

namespace zq::services::file_search {

// The order the walks list entries in: depth first, each directory's members
// in byte order of their names.
bool walk_order_less(std::string_view a, std::string_view b);

// `files` (an index of `repo` in walk order) with the entries at and below
// each changed path (relative to `repo`, as git::paths_changed_between gives
// them for a work tree's root) read from disk again. Nothing when the update could
// differ from a full build: an ignore file changed, a path is not valid
// UTF-8, the all-entries walk failed, too many paths changed, or `stop` was
// requested.
std::optional<FileList> update_file_index(const std::filesystem::path& repo, const FileList& files,
                                          const std::vector<std::string>& changed, const std::stop_token& stop = {});

}  // namespace zq::services::file_search
