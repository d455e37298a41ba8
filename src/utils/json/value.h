// A free-form JSON value held in a record (tool arguments, entry metadata)
// without the JSON library in every header: immutable and shared on copy, so
// copying a record that holds one is cheap. One made from its written text
// is written as that text and read into a document only when asked (a
// streamed message's metadata holds its whole text so far). Safe to share
// read-only.
#pragma once

#include "utils/json/record.h"

#include <memory>

namespace zq::utils::json {

class Value {
 public:
  Value();  // JSON null
  explicit Value(nlohmann::ordered_json value);
  // `text` must be what the writer writes of the value (to_json): valid
  // JSON, compact, with no key twice in an object.
  static Value from_written(std::string text);

  const nlohmann::ordered_json& get() const;
  // The text it was made from; nothing for a value made as a document.
  const std::string* written() const;
  // Equal when the JSON values are equal (object keys in the same order).
  bool operator==(const Value& other) const;

 private:
  struct Held;
  explicit Value(std::shared_ptr<const Held> held) : held_(std::move(held)) {}
  std::shared_ptr<const Held> held_;  // never null
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v);
  static Value read(const Node& n, ReadContext& ctx);
};

}  // namespace zq::utils::json
