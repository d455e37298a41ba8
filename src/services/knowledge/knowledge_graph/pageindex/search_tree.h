// What the PageIndex search shows a language model of one module document and
// how it reads the answer back: the compact tree text, the maps from node id
// to node and to file path over the top three levels, and the vector
// pre-filter that keeps a large module's closest file nodes. Pure; thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/knowledge/knowledge_graph/pageindex/records.h"

namespace zq::services::knowledge_graph::pageindex {

// The question's embedding and the stored ones, made by the search route:
// module trees with more than `min_nodes` file nodes are cut to the `top_k`
// most similar embedded ones plus every file node without an embedding.
struct VectorFilter {
  std::vector<float> query_embedding;
  std::map<std::string, std::vector<float>> node_embeddings;
  std::size_t min_nodes = 0;
  std::size_t top_k = 0;
};

// {node_id, title[, summary][, nodes]}: the prefix summary before the summary.
nlohmann::ordered_json compact_node(const PageIndexNode& node);

// The compact nodes as pretty JSON (two-space indentation); "[]" when that fails.
std::string build_search_tree(const std::vector<PageIndexNode>& nodes);

// Over the top-level nodes, their children and grandchildren, parent first;
// a later equal id replaces an earlier one. The nodes must outlive the map.
using NodeMap = std::map<std::string, std::reference_wrapper<const PageIndexNode>>;
NodeMap build_node_map(const std::vector<PageIndexNode>& nodes);
// Every node of those levels to its top-level node's `file_path` ("" without one).
std::map<std::string, std::string> build_file_path_map(const std::vector<PageIndexNode>& nodes);

// The `top_k` top-level nodes most similar to `query` and every one without an
// embedding, in document order; all of them when `top_k` covers them.
std::vector<PageIndexNode> filter_structure_by_vector(const std::vector<PageIndexNode>& nodes,
                                                      const std::vector<float>& query,
                                                      const std::map<std::string, std::vector<float>>& embeddings,
                                                      std::size_t top_k);

}  // namespace zq::services::knowledge_graph::pageindex
