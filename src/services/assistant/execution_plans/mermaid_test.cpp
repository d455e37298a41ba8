/*
 * Checks the two diagram generators and the label escape against complete expected texts, so a
 * changed blank, icon or line order shows up. Small builders make nodes and edges, and one node
 * list serves both diagrams in the worked example. The style lines are kept apart because each
 * flowchart contains them, even one without nodes. The last test covers depth instead of wording
 * and draws a long parent chain on a thread with little stack.
 */
#include "services/assistant/execution_plans/mermaid.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace zq::services::execution_plans {
namespace {

using db::models::PlanEdge;
using db::models::PlanNode;

// Without a parent argument the node is a root.
PlanNode mermaid_node(std::string id, std::string title, std::string type, std::string status,
                      std::optional<std::string> parent = std::nullopt) {
  PlanNode n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.node_type = std::move(type);
  n.status = std::move(status);
  n.parent_id = std::move(parent);
  return n;
}

PlanEdge mermaid_edge(std::string from, std::string to, std::string type) {
  PlanEdge e;
  e.from_node_id = std::move(from);
  e.to_node_id = std::move(to);
  e.dependency_type = std::move(type);
  return e;
}

// n3 stands between n1's children n2 and n4, so the mind map has to regroup the nodes while the
// flowchart keeps the input order. n4 has a type without an icon and a status without a class.
const std::vector<PlanNode> kWorkedNodes{
    mermaid_node("n1", "Design", "group", "completed"),
    mermaid_node("n2", "Build [core]", "task", "in_progress", "n1"),
    mermaid_node("n3", "Ship", "milestone", "pending"),
    mermaid_node("n4", "Spec", "spec", "skipped", "n1"),
};

// Has no newline at the end, because class lines follow in some tests and nothing does in others.
constexpr std::string_view kStyleLines =
    "  classDef pending fill:#9e9e9e,color:#fff\n"
    "  classDef inProgress fill:#2196f3,color:#fff\n"
    "  classDef completed fill:#4caf50,color:#fff\n"
    "  classDef failed fill:#f44336,color:#fff";

TEST(Mermaid, TheWorkedExampleComesOutByteForByte) {
  EXPECT_EQ(generate_mindmap("Launch v2 (beta)", kWorkedNodes),
            "mindmap\n"
            "  root((Launch v2 &#40;beta&#41;))\n"
            "    \U0001F4C1 Design \u2705\n"
            "      \U0001F4CB Build &#91;core&#93; \U0001F504\n"
            "      Spec \u23ED\uFE0F\n"
            "    \U0001F3C1 Ship");
  // One edge for each of the three arrow styles.
  const std::vector<PlanEdge> edges{mermaid_edge("n2", "n3", "blocks"), mermaid_edge("n4", "n2", "requires"),
                                    mermaid_edge("n1", "n3", "related")};
  // n4 is skipped and so appears in none of the class lines.
  EXPECT_EQ(generate_flowchart(kWorkedNodes, edges),
            "flowchart TD\n"
            "  n1[/Design\\]\n"
            "  n2[Build &#91;core&#93;]\n"
            "  n3((Ship))\n"
            "  n4[Spec]\n"
            "  n2 --> n3\n"
            "  n4 -.-> n2\n"
            "  n1 -.- n3\n"
            "\n" +
                std::string(kStyleLines) +
                "\n"
                "  class n3 pending\n"
                "  class n2 inProgress\n"
                "  class n1 completed");
}

TEST(Mermaid, AnEmptyPlanHasTheRootOrTheStyleLinesOnly) {
  EXPECT_EQ(generate_mindmap("P", {}), "mindmap\n  root((P))");
  EXPECT_EQ(generate_flowchart({}, {}), "flowchart TD\n\n" + std::string(kStyleLines));
  // Edges are written without looking up their ends: x and y are not in the node list.
  EXPECT_EQ(generate_flowchart({}, {mermaid_edge("x", "y", "blocks")}),
            "flowchart TD\n  x --> y\n\n" + std::string(kStyleLines));
}

TEST(Mermaid, LabelsEscapeQuotesParenthesesAndBracketsOnly) {
  EXPECT_EQ(escape_mermaid_label("Fix (urgent)"), "Fix &#40;urgent&#41;");
  EXPECT_EQ(escape_mermaid_label(R"(say "hi" [now])"), "say &quot;hi&quot; &#91;now&#93;");
  // The ampersand stays as it is, so a character reference already present in a title passes
  // through unchanged. Braces, angle brackets, newlines and non-ASCII text do as well.
  EXPECT_EQ(escape_mermaid_label("a & {b} <c>\nd \u00e9"), "a & {b} <c>\nd \u00e9");
  const std::vector<PlanNode> nodes{mermaid_node("a", "Fix (urgent)", "spec", "pending")};
  EXPECT_EQ(generate_mindmap("T", nodes), "mindmap\n  root((T))\n    Fix &#40;urgent&#41;");
  EXPECT_EQ(generate_flowchart(nodes, {}),
            "flowchart TD\n  a[Fix &#40;urgent&#41;]\n\n" + std::string(kStyleLines) + "\n  class a pending");
}

TEST(Mermaid, ClassLinesJoinIdsWithCommasAndSiblingsFollowTheirParentsSubtree) {
  const std::vector<PlanNode> nodes{
      mermaid_node("a", "A", "task", "pending"),       mermaid_node("b", "B", "task", "failed", "a"),
      mermaid_node("c", "C", "task", "pending"),       mermaid_node("d", "D", "task", "pending", "a"),
      mermaid_node("e", "E", "task", "failed", "gone"),
  };
  const std::string flow = generate_flowchart(nodes, {});
  // Class lines follow the fixed order of statuses, pending before failed, and inside a line the
  // ids keep input order. e is listed here although the mind map below leaves it out.
  EXPECT_TRUE(flow.ends_with(std::string(kStyleLines) + "\n  class a,c,d pending\n  class b,e failed")) << flow;
  // b and d under a, before a's sibling c; e's parent is not in the list.
  EXPECT_EQ(generate_mindmap("T", nodes),
            "mindmap\n  root((T))\n    \U0001F4CB A\n      \U0001F4CB B \u274C\n      \U0001F4CB D\n    \U0001F4CB C");
}

// A chain's mind map grows with the square of its depth (two blanks a level),
// so a chain of a hundred thousand would be ten gigabytes of text; instead a
// chain deep enough that one frame per level would not fit is drawn on a
// thread whose stack is far smaller.
TEST(Mermaid, ADeepParentChainIsDrawnOnASmallStack) {
  // With 256 KiB of stack this leaves about 52 bytes a level, too little for a recursive call
  // each, while the text stays near 25 MB.
  constexpr std::size_t kChain = 5'000;
  struct Job {
    std::vector<PlanNode> nodes;
    std::string map;
  } job;
  // Each node names the one before it as its parent, and only the first is a root.
  for (std::size_t i = 0; i < kChain; ++i)
    job.nodes.push_back(mermaid_node("n" + std::to_string(i), "t", "spec", "pending",
                                     i == 0 ? std::nullopt : std::optional<std::string>("n" + std::to_string(i - 1))));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  // The function passed to pthread_create cannot capture, so input and result
                  // travel through the job pointer.
                  auto* j = static_cast<Job*>(p);
                  j->map = generate_mindmap("T", j->nodes);
                  return nullptr;
                },
                &job),
            0);
  // The job lives on this test's stack and the thread writes to it, so the join has to come before
  // the map is read.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Only the length of the last line is compared. The first node is at depth 2 and the last at
  // 5001, which makes 10002 blanks and one letter, 10003 in all.
  const std::size_t last = job.map.rfind('\n');
  EXPECT_EQ(job.map.size() - last - 1, 2 * (kChain + 1) + 1);  // the deepest line: its blanks and "t"
  // A cycle of parent links has no root and is never reached.
  EXPECT_EQ(generate_mindmap("T", {mermaid_node("x", "x", "spec", "pending", "y"),
                                   mermaid_node("y", "y", "spec", "pending", "x")}),
            "mindmap\n  root((T))");
}

}  // namespace
}  // namespace zq::services::execution_plans
