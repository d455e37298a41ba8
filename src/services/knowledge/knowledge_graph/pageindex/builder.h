// The PageIndex build of one repository: its modules walked in discovery
// order, those whose module hash matches the previous manifest skipped, the
// others rebuilt in full or file by file, their summaries asked of the
// installed coding-agent program in batches (llm_cli), each document and the
// manifest written through a ".tmp" file and a rename. A build holds the
// index directory's lock for its whole run. Coroutines on the server
// runtime; file work runs on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/knowledge/knowledge_graph/pageindex/nodes.h"
#include "services/knowledge/knowledge_graph/pageindex/records.h"
#include "services/knowledge/knowledge_graph/structure.h"

namespace zq::services::knowledge_graph::pageindex {

using ProgressCallback = std::function<void(std::size_t done, std::size_t total, const std::string& module_id)>;
using StatusCallback = std::function<void(const std::string& message)>;

struct BuildRequest {
  std::filesystem::path repo;
  std::filesystem::path index_dir;
  // Modules whose id holds one of these texts; an empty list matches none.
  std::optional<std::vector<std::string>> module_filter;
  // Only whether it is given matters: it allows file-by-file rebuilds.
  std::optional<std::vector<std::string>> changed_files;
  ProgressCallback progress;
  StatusCallback status;
};

// Never fails as a whole: every problem is in the result's `errors`.
boost::asio::awaitable<PageIndexBuildResult> build(BuildRequest request);

boost::asio::awaitable<ModuleOutput> build_module_full(std::filesystem::path repo, ModuleInfo module,
                                                       PageIndexBuildResult& result, StatusCallback status);

boost::asio::awaitable<ModuleOutput> build_module_incremental(std::filesystem::path repo, ModuleInfo module,
                                                              std::vector<ManifestFileEntry> previous_entries,
                                                              std::filesystem::path index_dir,
                                                              PageIndexBuildResult& result, StatusCallback status);

// Symbol summaries into the children of the nodes at `positions`, then file
// summaries into those nodes.
boost::asio::awaitable<void> add_summaries_for_indices(std::vector<PageIndexNode>& nodes,
                                                       std::vector<std::size_t> positions,
                                                       const SkeletonMap& skeletons, std::string module_id,
                                                       PageIndexBuildResult& result, StatusCallback status);

boost::asio::awaitable<std::string> generate_doc_description(std::string module_id,
                                                             const std::vector<PageIndexNode>& nodes,
                                                             PageIndexBuildResult& result, StatusCallback status);

}  // namespace zq::services::knowledge_graph::pageindex
