/*
 * Turns a document's node tree into the text a model reads and into lookups for the ids it answers
 * with. The tree text recurses to full depth, while both maps cover three levels. The filter
 * returns copies of the nodes it keeps, so a node map built from its result points into that new
 * vector and not into the original.
 */
#include "services/knowledge/knowledge_graph/pageindex/search_tree.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "utils/values/math.h"

namespace zq::services::knowledge_graph::pageindex {

nlohmann::ordered_json compact_node(const PageIndexNode& node) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["node_id"] = node.node_id;
  out["title"] = node.title;
  // Presence decides, not content: a prefix summary that is set but empty still wins, and with
  // neither set the key is left out.
  if (node.prefix_summary)
    out["summary"] = *node.prefix_summary;
  else if (node.summary)
    out["summary"] = *node.summary;
  // A list that is set but empty gives "nodes": [], an unset one gives no key.
  if (node.nodes) {
    auto children = nlohmann::ordered_json::array();
    for (const auto& child : *node.nodes) children.push_back(compact_node(child));
    out["nodes"] = std::move(children);
  }
  return out;
}

std::string build_search_tree(const std::vector<PageIndexNode>& nodes) {
  auto tree = nlohmann::ordered_json::array();
  for (const auto& node : nodes) tree.push_back(compact_node(node));
  try {
    // The replace handler puts U+FFFD for invalid UTF-8, where the default strict handler would
    // throw and lose the whole tree.
    return tree.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::ordered_json::exception&) {
    return "[]";
  }
}

NodeMap build_node_map(const std::vector<PageIndexNode>& nodes) {
  NodeMap map;
  // A reference_wrapper has no default constructor, so operator[] would not compile here.
  auto put = [&map](const PageIndexNode& n) { map.insert_or_assign(n.node_id, std::cref(n)); };
  for (const auto& top : nodes) {
    put(top);
    if (!top.nodes) continue;
    for (const auto& child : *top.nodes) {
      put(child);
      if (child.nodes)
        for (const auto& grandchild : *child.nodes) put(grandchild);
    }
  }
  return map;
}

std::map<std::string, std::string> build_file_path_map(const std::vector<PageIndexNode>& nodes) {
  std::map<std::string, std::string> map;
  for (const auto& top : nodes) {
    // Descendants take this path; their own file_path is not read.
    const std::string path = top.file_path.value_or("");
    map.insert_or_assign(top.node_id, path);
    if (!top.nodes) continue;
    for (const auto& child : *top.nodes) {
      map.insert_or_assign(child.node_id, path);
      if (child.nodes)
        for (const auto& grandchild : *child.nodes) map.insert_or_assign(grandchild.node_id, path);
    }
  }
  return map;
}

std::vector<PageIndexNode> filter_structure_by_vector(const std::vector<PageIndexNode>& nodes,
                                                      const std::vector<float>& query,
                                                      const std::map<std::string, std::vector<float>>& embeddings,
                                                      std::size_t top_k) {
  // Compares with all nodes, embedded or not, and returns before any scoring or logging.
  if (top_k >= nodes.size()) return nodes;
  struct Scored {
    std::size_t position;
    double score;
  };
  std::vector<Scored> scored;
  // Marks by position, because sorting the scores loses the document order that the last loop
  // restores.
  std::vector<bool> keep(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    auto it = embeddings.find(nodes[i].node_id);
    if (it == embeddings.end()) {
      keep[i] = true;
      continue;
    }
    scored.push_back({i, utils::cosine_similarity(query, it->second)});
  }
  // A NaN compares false both ways, so it keeps its place like an equal score.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  // Fewer nodes may have embeddings than top_k asks for: with 2 embedded and top_k 4, top is 2.
  // Marked and unembedded nodes never overlap, so kept.size() - top counts the unembedded ones.
  const std::size_t top = std::min(top_k, scored.size());
  for (std::size_t k = 0; k < top; ++k) keep[scored[k].position] = true;
  std::vector<PageIndexNode> kept;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (keep[i]) kept.push_back(nodes[i]);
  spdlog::info("vector pre-filter: {} files \u2192 {} kept (top-{} + {} without embeddings)", nodes.size(),
               kept.size(), top, kept.size() - top);
  return kept;
}

}  // namespace zq::services::knowledge_graph::pageindex
