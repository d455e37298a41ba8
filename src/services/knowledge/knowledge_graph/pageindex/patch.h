// The PageIndex patch: an existing index repaired in place from the current
// sources without any model call. File nodes without a `file_path` get it
// back (found by the file name and line count in their title), and symbol
// nodes built without a last line take it from a fresh skeleton. Summaries,
// ids and the manifest stay as they are. Synchronous file work, for the
// blocking pool; the caller holds the index directory's lock (index_lock.h).
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::knowledge_graph::pageindex {

struct PatchResult {
  std::uint64_t modules_patched = 0;
  std::uint64_t files_patched = 0;
  std::uint64_t symbols_patched = 0;
  std::uint64_t file_paths_added = 0;
  std::vector<std::string> errors;  // in the order met
};
BOOST_DESCRIBE_STRUCT(PatchResult, (), (modules_patched, files_patched, symbols_patched, file_paths_added, errors))

// The name a symbol node's title stands for: the run of letters, digits and
// "_" after a kind word ("struct ", "enum ", ...), else after the first "fn ",
// else at the start.
std::string title_symbol_name(std::string_view title);

// Never fails as a whole: problems are in `errors`.
PatchResult patch_pageindex(const std::filesystem::path& repo_root, const std::filesystem::path& index_dir);

}  // namespace zq::services::knowledge_graph::pageindex
