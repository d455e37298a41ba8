// The PageIndex search: the installed coding-agent program (llm_cli) picks the
// relevant modules from an index's manifest, then the relevant nodes of each
// chosen module's tree, one model call after another; over one index
// directory or several (a workspace holding one index per repository). Reads
// the index afresh from disk on every call and keeps nothing. Coroutines on
// the server runtime; file reads run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/knowledge/knowledge_graph/pageindex/records.h"
#include "services/knowledge/knowledge_graph/pageindex/search_tree.h"

namespace zq::services::knowledge_graph::pageindex {

struct RelevantNode {
  std::string node_id;
  std::string title;
  std::string summary;
  std::optional<std::string> file_path;  // of the file node it belongs to
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  std::optional<std::string> content_hash;  // file nodes found in the manifest
  std::optional<std::string> indexed_at;    // the manifest's `generated_at`

  static constexpr bool json_skip_absent = true;
};
BOOST_DESCRIBE_STRUCT(RelevantNode, (),
                      (node_id, title, summary, file_path, start_line, end_line, content_hash, indexed_at))

struct ModuleSearchResult {
  std::string module;  // the document's `doc_name`
  std::string thinking;
  std::vector<RelevantNode> relevant_nodes;
};
BOOST_DESCRIBE_STRUCT(ModuleSearchResult, (), (module, thinking, relevant_nodes))

struct PageIndexSearchResult {
  std::string query;
  std::string thinking;
  std::vector<ModuleSearchResult> results;
};
BOOST_DESCRIBE_STRUCT(PageIndexSearchResult, (), (query, thinking, results))

struct ModuleSelection {
  std::string thinking;
  std::vector<std::string> modules;  // as the model named them, unchecked
};

std::string build_module_selection_prompt(std::string_view question, const PageIndexManifest& manifest);
std::string build_tree_search_prompt(std::string_view question, std::string_view doc_name, std::string_view tree);

boost::asio::awaitable<std::expected<ModuleSelection, std::string>> select_modules(PageIndexManifest manifest,
                                                                                  std::string question);

// `filter` (may be null) must outlive the call.
boost::asio::awaitable<std::expected<ModuleSearchResult, std::string>> tree_search(PageIndexDocument document,
                                                                                  std::string question,
                                                                                  const VectorFilter* filter);

boost::asio::awaitable<std::expected<PageIndexSearchResult, std::string>> search(
    std::filesystem::path index_dir, std::string question, std::optional<VectorFilter> filter);

// Each index's modules offered as "<label>::<module>", the label naming its
// repository (repository_label); an unreadable index or chosen module is
// passed over.
boost::asio::awaitable<std::expected<PageIndexSearchResult, std::string>> search_multi(
    std::vector<std::filesystem::path> index_dirs, std::string question, std::optional<VectorFilter> filter);

// A sub-directory index's own name; for an index root
// (<repo>/.zelqo/pageindex) the repository directory's name; "repo" when the
// path gives neither.
std::string repository_label(const std::filesystem::path& index_dir);

}  // namespace zq::services::knowledge_graph::pageindex
