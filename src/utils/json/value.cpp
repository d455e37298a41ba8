#include "utils/json/value.h"

#include <nlohmann/json.hpp>

namespace zq::utils::json {

Value::Value() : value_(std::make_shared<const nlohmann::ordered_json>()) {}

Value::Value(nlohmann::ordered_json value) : value_(std::make_shared<const nlohmann::ordered_json>(std::move(value))) {}

bool Value::operator==(const Value& other) const { return value_ == other.value_ || *value_ == *other.value_; }

void Codec<Value>::write(Writer& w, const Value& v) { Codec<nlohmann::ordered_json>::write(w, v.get()); }

Value Codec<Value>::read(const Node& n, ReadContext& ctx) { return Value(Codec<nlohmann::ordered_json>::read(n, ctx)); }

}  // namespace zq::utils::json
