// A JSON object read into its members in the order they stand, for maps whose
// order the reader keeps (a server's listing). A repeated key keeps its first
// place and its last value. Plain value; thread-safe to share read-only.
#pragma once

#include "utils/json/record.h"

#include <string>
#include <utility>
#include <vector>

namespace zq::utils::json {

template <class T>
struct OrderedMap {
  std::vector<std::pair<std::string, T>> entries;

  bool empty() const { return entries.empty(); }
  const T* find(std::string_view key) const {
    for (const auto& [k, v] : entries)
      if (k == key) return &v;
    return nullptr;
  }
};

template <class T>
struct Codec<OrderedMap<T>> {
  static void write(Writer& w, const OrderedMap<T>& m) {
    w.begin_object();
    for (const auto& [k, v] : m.entries) {
      w.key(k);
      Codec<T>::write(w, v);
    }
    w.end_object();
  }
  static OrderedMap<T> read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
    OrderedMap<T> out;
    out.entries.reserve(n.members.size());
    for (const auto& [k, item] : n.members) {
      ctx.push_key(k);
      T value = Codec<T>::read(item, ctx);
      ctx.pop();
      bool replaced = false;
      for (auto& [existing, slot] : out.entries)
        if (existing == k) {
          slot = std::move(value);
          replaced = true;
          break;
        }
      if (!replaced) out.entries.emplace_back(k, std::move(value));
    }
    return out;
  }
};

}  // namespace zq::utils::json
