/*
 * Holds a JSON value behind a shared pointer, made either from a document or from its text. Text
 * is parsed on the first get() and the result kept for every copy, while writing hands the text on
 * as it is.
 */
#include "utils/json/value.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

#include "utils/json/node.h"

namespace zq::utils::json {

struct Value::Held {
  std::optional<std::string> text;
  // Lets concurrent first readers of a const Held parse once; the others wait until value is
  // filled.
  mutable std::once_flag read;
  mutable nlohmann::ordered_json value;

  explicit Held(nlohmann::ordered_json v) : value(std::move(v)) {}
  explicit Held(std::string t) : text(std::move(t)) {}
};

Value::Value() : held_(std::make_shared<const Held>(nlohmann::ordered_json())) {}

Value::Value(nlohmann::ordered_json value) : held_(std::make_shared<const Held>(std::move(value))) {}

Value Value::from_written(std::string text) { return Value(std::make_shared<const Held>(std::move(text))); }

const nlohmann::ordered_json& Value::get() const {
  if (held_->text)
    std::call_once(held_->read, [&] {
      auto read = parse_ordered(*held_->text);
      // Text that fails to parse leaves value null, and it is not tried again.
      if (read) held_->value = std::move(*read);
    });
  return held_->value;
}

const std::string* Value::written() const { return held_->text ? &*held_->text : nullptr; }

// Copies share one Held and compare equal without parsing.
bool Value::operator==(const Value& other) const { return held_ == other.held_ || get() == other.get(); }

void Codec<Value>::write(Writer& w, const Value& v) {
  if (const auto* text = v.written()) return w.raw(*text);
  Codec<nlohmann::ordered_json>::write(w, v.get());
}

Value Codec<Value>::read(const Node& n, ReadContext& ctx) { return Value(Codec<nlohmann::ordered_json>::read(n, ctx)); }

}  // namespace zq::utils::json
