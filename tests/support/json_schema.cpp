/*
 * Walks a schema and a value together and stops at the first mismatch, which comes back as a
 * message with its path; an empty optional means the value fits. schema_check applies the keywords
 * of one schema in turn, calling itself for references, members and elements, and goes through
 * schema_first for unions. The root document is handed down unchanged, so a reference at any level
 * resolves against the same definitions.
 */
#include "tests/support/json_schema.h"

namespace zq::test {

namespace {

using SchemaJson = nlohmann::ordered_json;
using SchemaProblem = std::optional<std::string>;

bool schema_is_type(const SchemaJson& value, const std::string& type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_boolean();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  return false;
}

SchemaProblem schema_check(const SchemaJson& root, const SchemaJson& schema, const SchemaJson& value, const std::string& path, int depth);

// Untagged unions of these schemas overlap (a plain object fits several
// alternatives): oneOf is read as anyOf.
SchemaProblem schema_first(const SchemaJson& root, const SchemaJson& schemas, const SchemaJson& value, const std::string& path, int depth) {
  std::size_t fits = 0;
  SchemaProblem last;
  for (const auto& alternative : schemas) {
    // Each failure replaces the one before, so the message quotes the last alternative tried.
    if (auto problem = schema_check(root, alternative, value, path, depth + 1)) last = std::move(problem);
    else ++fits;
  }
  if (fits == 0) return "no alternative fits at " + path + " (last: " + last.value_or("") + ")";
  return std::nullopt;
}

SchemaProblem schema_check(const SchemaJson& root, const SchemaJson& schema, const SchemaJson& value, const std::string& path, int depth) {
  // A reference moves no deeper into the value, so definitions that refer to each other could
  // recurse without end; references and alternatives therefore count towards the depth as well.
  if (depth > 64) return "schema nested too deeply at " + path;
  // With "additionalProperties": false, an unlisted member x of the root ends here as "nothing may
  // be at $.x".
  if (schema.is_boolean()) return schema.get<bool>() ? SchemaProblem() : SchemaProblem("nothing may be at " + path);
  if (!schema.is_object()) return std::nullopt;
  if (const auto ref = schema.find("$ref"); ref != schema.end()) {
    const std::string target = ref->get<std::string>();
    const std::string prefix = "#/definitions/";
    if (!target.starts_with(prefix)) return "unsupported reference " + target;
    const auto& definitions = root.at("definitions");
    const auto found = definitions.find(target.substr(prefix.size()));
    if (found == definitions.end()) return "unknown definition " + target;
    // A target that fits does not end the check: keywords standing beside "$ref" apply as well.
    if (auto problem = schema_check(root, *found, value, path, depth + 1)) return problem;
  }
  if (const auto type = schema.find("type"); type != schema.end()) {
    bool fits = false;
    // The type may also be a list: ["string", "null"] accepts either.
    if (type->is_string()) fits = schema_is_type(value, type->get<std::string>());
    else
      for (const auto& one : *type) fits = fits || schema_is_type(value, one.get<std::string>());
    if (!fits) return "wrong type at " + path + ": " + value.dump() + " is not " + type->dump();
  }
  if (const auto values = schema.find("enum"); values != schema.end()) {
    bool listed = false;
    for (const auto& one : *values) listed = listed || one == value;
    if (!listed) return "value not allowed at " + path + ": " + value.dump();
  }
  if (const auto constant = schema.find("const"); constant != schema.end() && *constant != value)
    return "value not allowed at " + path + ": " + value.dump();
  for (const char* key : {"anyOf", "oneOf"})
    if (const auto alternatives = schema.find(key); alternatives != schema.end())
      if (auto problem = schema_first(root, *alternatives, value, path, depth)) return problem;
  if (const auto all = schema.find("allOf"); all != schema.end())
    for (const auto& part : *all)
      if (auto problem = schema_check(root, part, value, path, depth + 1)) return problem;
  // These keywords bind objects only; a string passes "required" unless "type" rules it out.
  if (value.is_object()) {
    const auto properties = schema.find("properties");
    if (const auto required = schema.find("required"); required != schema.end())
      for (const auto& key : *required)
        if (!value.contains(key.get<std::string>())) return "missing " + path + "." + key.get<std::string>();
    const auto additional = schema.find("additionalProperties");
    for (const auto& [key, member] : value.items()) {
      const std::string at = path + "." + key;
      // The lookup needs contains first, because operator[] on a const object requires the key to
      // exist. A member that is neither listed nor covered by "additionalProperties" is accepted
      // unchecked.
      if (properties != schema.end() && properties->contains(key)) {
        if (auto problem = schema_check(root, (*properties)[key], member, at, depth + 1)) return problem;
      } else if (additional != schema.end()) {
        if (auto problem = schema_check(root, *additional, member, at, depth + 1)) return problem;
      }
    }
  }
  // One schema object is applied to every element, the third of $.list being reported as
  // $.list[2]; "items" in another form is passed over.
  if (value.is_array())
    if (const auto items = schema.find("items"); items != schema.end() && items->is_object())
      for (std::size_t i = 0; i < value.size(); ++i)
        if (auto problem = schema_check(root, *items, value[i], path + "[" + std::to_string(i) + "]", depth + 1))
          return problem;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> schema_problem(const SchemaJson& root, const SchemaJson& schema, const SchemaJson& value) {
  return schema_check(root, schema, value, "$", 0);
}

}  // namespace zq::test
