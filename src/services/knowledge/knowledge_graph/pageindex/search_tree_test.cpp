/*
 * Checks the compact JSON text, the two id maps and the vector filter on small hand-built trees.
 * The nodes come from search_tree_node, and filter results are reduced to id lists so that one
 * comparison covers both membership and order. The filter cases also look for the summary log
 * line, which shows how the kept nodes split into closest and unembedded.
 */
#include "services/knowledge/knowledge_graph/pageindex/search_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/log_capture.h"

namespace zq::services::knowledge_graph::pageindex {
namespace {

// Derives the title from the id, "a" giving "ta", and leaves file_path unset for an empty path, so
// the missing-path case can be tested.
PageIndexNode search_tree_node(std::string id, std::string path = "") {
  PageIndexNode n;
  n.node_id = id;
  n.title = "t" + id;
  if (!path.empty()) n.file_path = path;
  return n;
}

std::vector<std::string> search_tree_ids(const std::vector<PageIndexNode>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n.node_id);
  return ids;
}

TEST(PageIndexSearchTree, CompactNodesShowPrefixSummaryFirstAndEmptyChildLists) {
  auto both = search_tree_node("a");
  both.summary = "s";
  both.prefix_summary = "p";
  // Neither start_index nor file_path appears in the expected text, which pins down that the
  // compact form omits them.
  both.start_index = 3;
  both.file_path = "x.rs";
  auto empty = search_tree_node("b");
  empty.nodes = std::vector<PageIndexNode>{};
  auto only = search_tree_node("c");
  only.summary = "s";
  both.nodes = std::vector<PageIndexNode>{only};

  EXPECT_EQ(compact_node(both).dump(), R"({"node_id":"a","title":"ta","summary":"p","nodes":[{"node_id":"c","title":"tc","summary":"s"}]})");
  EXPECT_EQ(compact_node(empty).dump(), R"({"node_id":"b","title":"tb","nodes":[]})");
  EXPECT_EQ(compact_node(search_tree_node("d")).dump(), R"({"node_id":"d","title":"td"})");
  EXPECT_EQ(build_search_tree({}), "[]");
  EXPECT_EQ(build_search_tree({empty}), "[\n  {\n    \"node_id\": \"b\",\n    \"title\": \"tb\",\n    \"nodes\": []\n  }\n]");
}

TEST(PageIndexSearchTree, MapsCoverThreeLevelsAndTheLastEqualIdWins) {
  // The id "dup" is used twice, on the first top-level node and on its grandchild. The parent is
  // put first, so the grandchild's entry replaces it.
  auto deep = search_tree_node("deep");
  auto grandchild = search_tree_node("dup");
  grandchild.title = "grandchild";
  grandchild.nodes = std::vector<PageIndexNode>{deep};
  auto child = search_tree_node("child");
  child.nodes = std::vector<PageIndexNode>{grandchild};
  auto first = search_tree_node("dup", "a.rs");
  first.nodes = std::vector<PageIndexNode>{child};
  auto second = search_tree_node("f2");  // no file path
  second.nodes = std::vector<PageIndexNode>{search_tree_node("s2")};
  const std::vector<PageIndexNode> nodes{first, second};

  auto map = build_node_map(nodes);
  EXPECT_EQ(map.size(), 4u);  // dup, child, f2, s2; "deep" is a fourth level
  EXPECT_EQ(map.at("dup").get().title, "grandchild");
  EXPECT_FALSE(map.contains("deep"));
  auto paths = build_file_path_map(nodes);
  EXPECT_EQ(paths.at("child"), "a.rs");
  // Both nodes called "dup" lie under the same top-level node, so the replacement leaves the path
  // at "a.rs".
  EXPECT_EQ(paths.at("dup"), "a.rs");
  EXPECT_EQ(paths.at("s2"), "");
  EXPECT_FALSE(paths.contains("deep"));
}

TEST(PageIndexSearchTree, VectorFilterKeepsTheClosestAndTheUnembeddedInDocumentOrder) {
  std::vector<PageIndexNode> six;
  for (const char* id : {"n1", "n2", "n3", "n4", "n5", "bare"}) six.push_back(search_tree_node(id));
  // Against the query (1, 0) the cosines are n1 0, n2 about 0.995, n3 about 0.707 and n4 1. The
  // node "bare" has no entry and so is kept whatever top_k is.
  const std::map<std::string, std::vector<float>> embeddings{
      {"n1", {0.f, 1.f}}, {"n2", {1.f, 0.1f}}, {"n3", {1.f, 1.f}}, {"n4", {1.f, 0.f}}, {"n5", {1.f, 0.f, 0.f}}};
  struct Case {
    std::size_t top_k;
    std::map<std::string, std::vector<float>> embeddings;
    std::vector<std::string> kept;
    std::string log;
  };
  // With top_k 0 and no embeddings nothing is ranked, yet all six stay as unembedded. With top_k 6
  // the early return hands back the input.
  for (const auto& c : std::vector<Case>{
           // n2 and n4 score highest; n5's length differs from the query's, so it scores 0.
           {2, embeddings, {"n2", "n4", "bare"}, "vector pre-filter: 6 files \u2192 3 kept (top-2 + 1 without embeddings)"},
           // n1 and n5 tie at 0: the stable sort keeps n1, the earlier one.
           {4, embeddings, {"n1", "n2", "n3", "n4", "bare"}, ""},
           {0, {}, {"n1", "n2", "n3", "n4", "n5", "bare"}, "(top-0 + 6 without embeddings)"},
           {6, embeddings, {"n1", "n2", "n3", "n4", "n5", "bare"}, ""},
       }) {
    // Made anew for each case, so a line logged by an earlier case cannot satisfy this one.
    test::LogCapture log;
    auto kept = filter_structure_by_vector(six, {1.f, 0.f}, c.embeddings, c.top_k);
    EXPECT_EQ(search_tree_ids(kept), c.kept) << c.top_k;
    // An empty expected text means the log is not checked, as for top_k 6, where nothing is
    // logged.
    if (!c.log.empty()) {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
  }
}

}  // namespace
}  // namespace zq::services::knowledge_graph::pageindex
