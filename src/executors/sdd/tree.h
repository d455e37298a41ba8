// The plan tree a coding agent writes in spec-driven planning mode: a title,
// principles, nested nodes and the dependency edges between them. Read
// strictly through the record layer (utils/json/record.h): unknown keys are
// ignored; a repeated key, a missing required key or a wrong type fails, and
// null stands for "absent" only where a member is optional. Node types, edge
// types and references are not checked here. Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::executors::sdd {

inline std::string default_node_type() { return "task"; }
inline std::string default_edge_type() { return "blocks"; }

struct SddTreeNode {
  std::string id;
  std::optional<std::string> parent_id;
  std::string title;
  std::optional<std::string> description;
  std::string node_type = default_node_type();
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> sort_order;
  std::optional<std::int64_t> estimated_minutes;
  std::optional<std::string> sdd_phase;
  std::optional<std::vector<SddTreeNode>> children;

  static constexpr std::array<std::string_view, 1> json_optional_keys{"node_type"};
};
BOOST_DESCRIBE_STRUCT(SddTreeNode, (),
                      (id, parent_id, title, description, node_type, priority, sort_order, estimated_minutes,
                       sdd_phase, children))

struct SddTreeEdge {
  std::string from;
  std::string to;
  std::string type_ = default_edge_type();

  static constexpr std::array<std::string_view, 1> json_optional_keys{"type"};
};
BOOST_DESCRIBE_STRUCT(SddTreeEdge, (), (from, to, type_))

struct SddTreeJson {
  std::string title;
  std::string description;
  std::vector<std::string> constitution;
  std::vector<SddTreeNode> nodes;
  std::vector<SddTreeEdge> edges;

  static constexpr std::array<std::string_view, 4> json_optional_keys{"description", "constitution", "nodes",
                                                                      "edges"};
};
BOOST_DESCRIBE_STRUCT(SddTreeJson, (), (title, description, constitution, nodes, edges))

}  // namespace zq::executors::sdd
