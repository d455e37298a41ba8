// JSON Schema (draft 7) of tool parameter records, as `tools/list` advertises
// them: properties and required fields in declaration order, optional fields
// marked "nullable", nested records under "definitions". A record names
// itself with `json_struct_name` and describes its fields, in declaration
// order, with `static constexpr std::array<std::string_view, N> json_descriptions`.
// Pure; thread-safe.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "task_tool_server/mcp/tool_uuid.h"
#include "utils/json/writer.h"

namespace zq::task_tool_server::mcp {

namespace schema {

using utils::json::Writer;

// A record that a schema refers to, by name, with its writer.
struct Definition {
  std::string_view name;
  // A plain function pointer, so the writer cannot capture anything; it gets the list as an
  // argument because writing one record may add further ones.
  void (*write)(Writer&, std::vector<Definition>&);
};
using Definitions = std::vector<Definition>;

// Left undefined on purpose: a field of a type without a specialisation below stops the build
// instead of giving an incomplete schema. Each write adds keys to an object the caller has already
// opened, which lets the caller append "description" and "nullable" after them.
template <class T>
struct FieldType;

// Declared ahead because the specialisation for lists of records calls it, while its own body
// calls FieldType.
template <class R>
void write_object_members(Writer& w, Definitions& defs);

template <>
struct FieldType<std::string> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("string");
  }
};

template <>
struct FieldType<ToolUuid> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("string");
    w.key("format");
    w.string("uuid");
  }
};

template <>
struct FieldType<std::int32_t> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("integer");
    w.key("format");
    w.string("int32");
  }
};

template <>
struct FieldType<std::int64_t> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("integer");
    w.key("format");
    w.string("int64");
  }
};

template <>
struct FieldType<double> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("number");
    w.key("format");
    w.string("double");
  }
};

template <>
struct FieldType<bool> {
  static void write(Writer& w, Definitions&) {
    w.key("type");
    w.string("boolean");
  }
};

template <>
struct FieldType<std::vector<std::string>> {
  static void write(Writer& w, Definitions& defs) {
    w.key("type");
    w.string("array");
    w.key("items");
    w.begin_object();
    FieldType<std::string>::write(w, defs);
    w.end_object();
  }
};

template <class R>
  requires boost::describe::has_describe_members<R>::value
struct FieldType<std::vector<R>> {
  static void write(Writer& w, Definitions& defs) {
    w.key("type");
    w.string("array");
    w.key("items");
    w.begin_object();
    // The element holds only a reference; the record's body is written later, under "definitions",
    // by input_schema.
    w.key("$ref");
    w.string("#/definitions/" + std::string(R::json_struct_name));
    w.end_object();
    // Names identify definitions, so a record used by several fields is listed once. Two different
    // records with the same name would share the first one's body, so names must be unique within
    // a schema.
    for (const auto& def : defs)
      if (def.name == R::json_struct_name) return;
    // Only queued here, not written, because the writer is still inside the field being described.
    // Since the name is listed before the body is written, a record that holds a list of itself
    // finds its own entry and does not recurse forever.
    defs.push_back(Definition{R::json_struct_name, [](Writer& out, Definitions& more) {
                                out.begin_object();
                                write_object_members<R>(out, more);
                                out.end_object();
                              }});
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// "type", "properties" and "required" of a record.
template <class R>
void write_object_members(Writer& w, Definitions& defs) {
  using Members = boost::describe::describe_members<R, boost::describe::mod_public>;
  // Only the count is checked; descriptions in the wrong order would compile and end up on the
  // wrong fields.
  static_assert(R::json_descriptions.size() == boost::mp11::mp_size<Members>::value,
                "one description per field");
  w.key("type");
  w.string("object");
  // A record without fields gets just "type", with neither "properties" nor "required".
  if constexpr (boost::mp11::mp_size<Members>::value > 0) {
    w.key("properties");
    w.begin_object();
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members>([&](auto D) {
      using F = std::remove_cvref_t<decltype(std::declval<R>().*D.pointer)>;
      w.key(D.name);
      w.begin_object();
      // An optional is described by the type it wraps. For example, an optional std::int32_t gives
      // "type": "integer", "format": "int32", its description and then "nullable": true.
      if constexpr (is_optional<F>::value) FieldType<typename F::value_type>::write(w, defs);
      else FieldType<F>::write(w, defs);
      w.key("description");
      w.string(R::json_descriptions[i++]);
      if constexpr (is_optional<F>::value) {
        w.key("nullable");
        w.boolean(true);
      }
      w.end_object();
    });
    w.end_object();
    // Gathered in a second pass because "required" is a sibling of "properties", which must be
    // closed first. With a std::string id and an optional note, the list is ["id"].
    std::vector<std::string_view> required;
    boost::mp11::mp_for_each<Members>([&](auto D) {
      using F = std::remove_cvref_t<decltype(std::declval<R>().*D.pointer)>;
      if constexpr (!is_optional<F>::value) required.push_back(D.name);
    });
    // When all fields are optional the key is left out rather than written as an empty array.
    if (!required.empty()) {
      w.key("required");
      w.begin_array();
      for (auto name : required) w.string(name);
      w.end_array();
    }
  }
}

std::shared_ptr<const nlohmann::ordered_json> parse(const std::string& text);

}  // namespace schema

inline constexpr std::string_view kSchemaDraft7 = "http://json-schema.org/draft-07/schema#";

// The input schema of parameter record `R`.
template <class R>
std::shared_ptr<const nlohmann::ordered_json> input_schema() {
  std::string text;
  utils::json::Writer w(text);
  schema::Definitions defs;
  w.begin_object();
  schema::write_object_members<R>(w, defs);
  w.key("title");
  w.string(R::json_struct_name);
  w.key("$schema");
  w.string(kSchemaDraft7);
  // The root record is written in place and is not in this list, which fills up only through lists
  // of records.
  if (!defs.empty()) {
    w.key("definitions");
    w.begin_object();
    // A definition may add others while it is written.
    for (std::size_t i = 0; i < defs.size(); ++i) {
      w.key(defs[i].name);
      // This call may grow and reallocate defs, so the loop goes by index and rereads the size; an
      // iterator or a reference to an entry could dangle. Entries added here are written by later
      // rounds.
      defs[i].write(w, defs);
    }
    w.end_object();
  }
  w.end_object();
  // The Writer has filled text through its reference by now; parsing it yields the shared,
  // read-only value and throws if the text is not valid JSON.
  return schema::parse(text);
}

// The schema of a tool that takes no parameters: {"type": "object"}.
std::shared_ptr<const nlohmann::ordered_json> empty_object_schema();

}  // namespace zq::task_tool_server::mcp
