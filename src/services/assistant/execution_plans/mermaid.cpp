/*
 * Turns plan nodes and edges into Mermaid source, collected as a list of lines and joined at the
 * end. The mind map groups the nodes by parent id and walks the groups down from the roots. The
 * flowchart goes through its inputs in order and writes nodes, edges, style definitions and class
 * lines one after another. Both pass titles through the same label escape before placing them.
 */
#include "services/assistant/execution_plans/mermaid.h"

#include <utility>

namespace zq::services::execution_plans {

using db::models::PlanEdge;
using db::models::PlanNode;

namespace {

// The blank after the icon is part of the prefix, so a type without an icon adds nothing to the
// line.
std::string_view mermaid_type_prefix(std::string_view node_type) {
  if (node_type == "task") return "\U0001F4CB ";
  if (node_type == "milestone") return "\U0001F3C1 ";
  if (node_type == "group") return "\U0001F4C1 ";
  return "";
}

std::string_view mermaid_status_suffix(std::string_view status) {
  if (status == "completed") return " \u2705";
  if (status == "failed") return " \u274C";
  if (status == "skipped") return " \u23ED\uFE0F";
  if (status == "in_progress") return " \U0001F504";
  return "";
}

// Puts no newline after the last line. An empty element becomes a blank line, which the flowchart
// uses before its styles.
std::string mermaid_join(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string escape_mermaid_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above and never equal one of these ASCII marks.
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '(':
        out += "&#40;";
        break;
      case ')':
        out += "&#41;";
        break;
      case '[':
        out += "&#91;";
        break;
      case ']':
        out += "&#93;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void append_mindmap_children(const MindmapChildren& children, const std::optional<std::string>& parent,
                             std::size_t depth, std::vector<std::string>& lines) {
  // One frame per open group: the group, the next child to print, its depth.
  struct Frame {
    const std::vector<const PlanNode*>* group;
    std::size_t next;
    std::size_t depth;
  };
  std::vector<Frame> stack;
  // Skips a missing or empty group, so a leaf opens no frame. Frames point into `children`, which
  // must not change during the walk.
  auto push = [&](const std::optional<std::string>& key, std::size_t at) {
    auto it = children.find(key);
    if (it != children.end() && !it->second.empty()) stack.push_back({&it->second, 0, at});
  };
  push(parent, depth);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // A group is closed only when its turn comes again, because the last child's own group still
    // lies above it until then.
    if (top.next == top.group->size()) {
      stack.pop_back();
      continue;
    }
    // Moves on to the next sibling before the child's group is pushed, so the walk resumes there
    // afterwards. With b and d under a, and c beside a, the lines come as a, b, d, c.
    const PlanNode& node = *(*top.group)[top.next++];
    const std::size_t at = top.depth;
    lines.push_back(std::string(2 * at, ' ') + std::string(mermaid_type_prefix(node.node_type)) +
                    escape_mermaid_label(node.title) + std::string(mermaid_status_suffix(node.status)));
    push(node.id, at + 1);  // may move `top`; it is not used again
  }
}

std::string generate_mindmap(std::string_view plan_title, const std::vector<PlanNode>& nodes) {
  std::vector<std::string> lines{"mindmap", "  root((" + escape_mermaid_label(plan_title) + "))"};
  MindmapChildren children;
  // Stores pointers into `nodes`. A node whose parent id is not in the list lands in a group that
  // the walk never opens, so it is left out of the map.
  for (const auto& node : nodes) children[node.parent_id].push_back(&node);
  // Depth 2 gives four blanks, one level below the root's two.
  append_mindmap_children(children, std::nullopt, 2, lines);
  return mermaid_join(lines);
}

std::string generate_flowchart(const std::vector<PlanNode>& nodes, const std::vector<PlanEdge>& edges) {
  std::vector<std::string> lines{"flowchart TD"};
  for (const auto& node : nodes) {
    const std::string label = escape_mermaid_label(node.title);
    if (node.node_type == "group") {
      lines.push_back("  " + node.id + "[/" + label + "\\]");
    } else if (node.node_type == "milestone") {
      lines.push_back("  " + node.id + "((" + label + "))");
    } else {
      lines.push_back("  " + node.id + "[" + label + "]");
    }
  }
  for (const auto& edge : edges) {
    // "related" gets a dotted line without a head, "requires" a dotted arrow, and any other type a
    // solid arrow.
    std::string_view arrow = edge.dependency_type == "related"    ? "-.-"
                             : edge.dependency_type == "requires" ? "-.->"
                                                                  : "-->";
    lines.push_back("  " + edge.from_node_id + " " + std::string(arrow) + " " + edge.to_node_id);
  }
  lines.emplace_back();
  lines.emplace_back("  classDef pending fill:#9e9e9e,color:#fff");
  lines.emplace_back("  classDef inProgress fill:#2196f3,color:#fff");
  lines.emplace_back("  classDef completed fill:#4caf50,color:#fff");
  lines.emplace_back("  classDef failed fill:#f44336,color:#fff");
  // Pairs a stored status with its class name, as the two differ for "in_progress". A status not
  // listed here, such as "skipped", gets no class line.
  static constexpr std::pair<std::string_view, std::string_view> kClasses[] = {
      {"pending", "pending"}, {"in_progress", "inProgress"}, {"completed", "completed"}, {"failed", "failed"}};
  for (const auto& [status, name] : kClasses) {
    std::string ids;
    for (const auto& node : nodes) {
      if (node.status != status) continue;
      if (!ids.empty()) ids += ',';
      ids += node.id;
    }
    // A status that no node has writes no line, since a class statement needs at least one id.
    if (!ids.empty()) lines.push_back("  class " + ids + " " + std::string(name));
  }
  return mermaid_join(lines);
}

}  // namespace zq::services::execution_plans
