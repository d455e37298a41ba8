#include "utils/json/node.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace zq::utils::json {

namespace {

// Non-negative integers are kept unsigned so the whole u64 range reads back.
Node signed_integer(std::int64_t v) {
  Node n;
  if (v >= 0) {
    n.kind = Node::Kind::unsigned_integer;
    n.unsigned_integer = static_cast<std::uint64_t>(v);
  } else {
    n.kind = Node::Kind::integer;
    n.integer = v;
  }
  return n;
}

// Builds a Node tree from nlohmann's SAX events so repeated keys survive.
class Builder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  Node root;
  std::string error;

  bool null() { return put(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::boolean;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(std::int64_t v) { return put(signed_integer(v)); }
  bool number_unsigned(std::uint64_t v) {
    Node n;
    n.kind = Node::Kind::unsigned_integer;
    n.unsigned_integer = v;
    return put(std::move(n));
  }
  bool number_float(double v, const std::string&) {
    Node n;
    n.kind = Node::Kind::floating;
    n.floating = v;
    return put(std::move(n));
  }
  bool string(std::string& v) {
    Node n;
    n.kind = Node::Kind::string;
    n.string = std::move(v);
    return put(std::move(n));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    Node n;
    n.kind = Node::Kind::object;
    return open(std::move(n));
  }
  bool key(std::string& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    Node n;
    n.kind = Node::Kind::array;
    return open(std::move(n));
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    std::string_view what = ex.what();
    if (auto pos = what.find("] "); pos != std::string_view::npos) what.remove_prefix(pos + 2);
    error = what;
    return false;
  }

 private:
  Node* place(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::array) {
      parent.items.push_back(std::move(n));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pending_key_), std::move(n));
    return &parent.members.back().second;
  }
  bool put(Node&& n) {
    place(std::move(n));
    return true;
  }
  // Children are appended in place, so a container's address must stay valid
  // while it is open: only its own vector grows, never its parent's.
  bool open(Node&& n) {
    if (stack_.size() >= kMaxDepth) {
      error = fmt::format("nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    stack_.push_back(place(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;
  std::string pending_key_;
};

}  // namespace

Node::~Node() {
  if (items.empty() && members.empty()) return;
  // Children are moved into a list of their own before each node goes, so a
  // deep tree costs heap, not stack.
  std::vector<Node> pending;
  auto adopt_children = [&](Node& n) {
    for (auto& item : n.items) pending.push_back(std::move(item));
    for (auto& member : n.members) pending.push_back(std::move(member.second));
    n.items.clear();
    n.members.clear();
  };
  adopt_children(*this);
  while (!pending.empty()) {
    Node n = std::move(pending.back());
    pending.pop_back();
    adopt_children(n);
  }
}

const Node* Node::find(std::string_view name) const {
  for (const auto& [k, v] : members)
    if (k == name) return &v;
  return nullptr;
}

std::string Node::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return fmt::format("boolean `{}`", boolean);
    case Kind::integer: return fmt::format("integer `{}`", integer);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_integer);
    case Kind::floating: return fmt::format("floating point `{}`", floating);
    case Kind::string: return fmt::format("string \"{}\"", string);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

std::expected<Node, std::string> parse(std::string_view text) {
  Builder b;
  bool ok = nlohmann::json::sax_parse(text, &b, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::unexpected(b.error.empty() ? std::string("invalid JSON") : b.error);
  return std::move(b.root);
}

std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text) {
  auto node = parse(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_ordered(*node);
}

nlohmann::ordered_json to_ordered(const Node& n) {
  using J = nlohmann::ordered_json;
  switch (n.kind) {
    case Node::Kind::null: return nullptr;
    case Node::Kind::boolean: return n.boolean;
    case Node::Kind::integer: return n.integer;
    case Node::Kind::unsigned_integer: return n.unsigned_integer;
    case Node::Kind::floating: return n.floating;
    case Node::Kind::string: return n.string;
    case Node::Kind::array: {
      J out = J::array();
      for (const auto& item : n.items) out.push_back(to_ordered(item));
      return out;
    }
    case Node::Kind::object: {
      J out = J::object();
      for (const auto& [k, v] : n.members) out[k] = to_ordered(v);
      return out;
    }
  }
  return nullptr;
}

Node from_ordered(const nlohmann::ordered_json& j) {
  Node n;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: break;
    case nlohmann::json::value_t::boolean:
      n.kind = Node::Kind::boolean;
      n.boolean = j.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: return signed_integer(j.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Node::Kind::unsigned_integer;
      n.unsigned_integer = j.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      n.kind = Node::Kind::floating;
      n.floating = j.get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Node::Kind::string;
      n.string = j.get<std::string>();
      break;
    case nlohmann::json::value_t::binary: break;
    case nlohmann::json::value_t::array:
      n.kind = Node::Kind::array;
      for (const auto& item : j) n.items.push_back(from_ordered(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Node::Kind::object;
      for (auto it = j.begin(); it != j.end(); ++it) n.members.emplace_back(it.key(), from_ordered(it.value()));
      break;
  }
  return n;
}

}  // namespace zq::utils::json
