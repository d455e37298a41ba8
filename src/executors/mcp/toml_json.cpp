/*
 * Converts TOML text to ordered JSON and back by walking the tree recursively. Reading parses the
 * text and hands the root to from_toml; writing starts at to_table, where convert picks the TOML
 * type of each value and calls back into to_table or to_array for nested ones. A value that TOML
 * cannot hold is thrown as Unrepresentable from any depth, and json_to_toml turns it into an
 * error.
 */
#include "executors/mcp/toml_json.h"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <limits>
#include <sstream>

namespace zq::executors::mcp {
namespace {

using Json = nlohmann::ordered_json;

// Not derived from std::exception, so a handler for that type would miss it; json_to_toml catches
// it by name.
struct Unrepresentable {
  std::string message;
};

Json from_toml(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    Json out = Json::object();
    // A toml::table iterates in key order, so the object's members come out sorted and not as the
    // text had them.
    for (const auto& [key, value] : *table) out[std::string(key.str())] = from_toml(value);
    return out;
  }
  if (const auto* array = node.as_array()) {
    Json out = Json::array();
    for (const auto& value : *array) out.push_back(from_toml(value));
    return out;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* b = node.as_boolean()) return b->get();
  std::ostringstream text;  // dates and times
  node.visit([&](const auto& v) { text << v; });
  return text.str();
}

toml::table to_table(const Json& object);

toml::array to_array(const Json& array);

// Hands the sink a value of its exact C++ type, which lets one switch serve both tables and
// arrays.
template <class Sink>
void convert(const Json& v, Sink&& sink) {
  switch (v.type()) {
    case Json::value_t::object: sink(to_table(v)); return;
    case Json::value_t::array: sink(to_array(v)); return;
    case Json::value_t::string: sink(v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: sink(v.get<bool>()); return;
    case Json::value_t::number_integer: sink(v.get<std::int64_t>()); return;
    // The JSON parser stores non-negative integers as unsigned, so a plain 5 arrives here.
    // 9223372036854775807 still fits; 9223372036854775808 is refused, as the cast would make it
    // negative.
    case Json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Unrepresentable{"integer " + std::to_string(u) + " is out of range for TOML"};
      sink(static_cast<std::int64_t>(u));
      return;
    }
    case Json::value_t::number_float: sink(v.get<double>()); return;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded: throw Unrepresentable{"TOML has no null value"};
  }
}

toml::table to_table(const Json& object) {
  toml::table out;
  for (const auto& [key, value] : object.items())
    convert(value, [&](auto&& v) { out.insert_or_assign(key, std::forward<decltype(v)>(v)); });
  return out;
}

toml::array to_array(const Json& array) {
  toml::array out;
  for (const auto& value : array) convert(value, [&](auto&& v) { out.push_back(std::forward<decltype(v)>(v)); });
  return out;
}

}  // namespace

std::expected<Json, ExecutorError> toml_to_json(std::string_view text) {
  try {
    return from_toml(toml::parse(text));
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << e;
    return std::unexpected(ExecutorError::toml_deserialize(message.str()));
  }
}

std::expected<std::string, ExecutorError> json_to_toml(const Json& document) {
  if (!document.is_object()) return std::unexpected(ExecutorError::toml_serialize("a TOML document must be a table"));
  toml::table table;
  try {
    table = to_table(document);
  } catch (const Unrepresentable& e) {
    return std::unexpected(ExecutorError::json(e.message));
  }
  std::ostringstream out;
  out << toml::toml_formatter(table);
  std::string text = std::move(out).str();
  // An empty object yields empty text and stays that way, without a lone newline.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace zq::executors::mcp
