// A parsed JSON document that keeps every object member in order, repeated
// names included, so that typed readers can refuse duplicate fields. Built by
// `parse`, which refuses documents nested deeper than `kMaxDepth`; a tree is
// freed without recursion however deep it is. Plain value, safe to share
// read-only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::utils::json {

// Deepest nesting of arrays and objects any JSON read by Zelqo may have.
inline constexpr std::size_t kMaxDepth = 512;

struct Node {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

  Node() = default;
  Node(const Node&) = default;
  Node(Node&&) noexcept = default;
  Node& operator=(const Node&) = default;
  Node& operator=(Node&&) noexcept = default;
  ~Node();

  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;           // Kind::integer (negative values)
  std::uint64_t unsigned_integer = 0;  // Kind::unsigned_integer (non-negative values)
  double floating = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;

  bool is_null() const { return kind == Kind::null; }
  bool is_number() const {
    return kind == Kind::integer || kind == Kind::unsigned_integer || kind == Kind::floating;
  }
  // First member with that name, or null.
  const Node* find(std::string_view name) const;
  // How serde-style messages name what was found: `string "x"`, `integer `5``, `map`…
  std::string describe() const;
};

// Strict JSON text to a node; the error is the parser's message, or says that
// arrays and objects nest deeper than kMaxDepth.
std::expected<Node, std::string> parse(std::string_view text);

// Free-form values; a repeated object member keeps its last value.
nlohmann::ordered_json to_ordered(const Node& node);
// Strict JSON text to a free-form value, under the same nesting limit as `parse`.
std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text);
Node from_ordered(const nlohmann::ordered_json& value);

}  // namespace zq::utils::json
