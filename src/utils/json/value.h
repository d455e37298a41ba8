// A free-form JSON value held in a record (tool arguments, entry metadata)
// without the JSON library in every header: immutable and shared on copy, so
// copying a record that holds one is cheap. Safe to share read-only.
#pragma once

#include "utils/json/record.h"

#include <memory>

namespace zq::utils::json {

class Value {
 public:
  Value();  // JSON null
  explicit Value(nlohmann::ordered_json value);

  const nlohmann::ordered_json& get() const { return *value_; }
  // Equal when the JSON values are equal (object keys in the same order).
  bool operator==(const Value& other) const;

 private:
  std::shared_ptr<const nlohmann::ordered_json> value_;  // never null
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v);
  static Value read(const Node& n, ReadContext& ctx);
};

}  // namespace zq::utils::json
