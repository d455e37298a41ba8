/*
 * Decides which syntax nodes count as symbols and reads their names from the source. A node's kind
 * is looked up in the table of its language, or matched by substring when the language has none.
 * Names come from the grammar's fields, with special handling for nodes that wrap the real
 * declaration. The two steps are independent: a node can be a symbol and still have no name. The
 * tables are constants, so calls share no changing state.
 */
#include "services/knowledge/code_chunker/symbols.h"

#include <array>
#include <span>
#include <utility>

#include "services/knowledge/code_chunker/syntax_tree.h"

namespace zq::services::code_chunker {

namespace {

using KindType = std::pair<std::string_view, std::string_view>;

// Kinds are matched whole, so "function_signature_item" is no symbol although it begins like a
// listed kind.
constexpr std::array<KindType, 10> symbols_rust{{{"function_item", "function"},
                                                 {"struct_item", "struct"},
                                                 {"enum_item", "enum"},
                                                 {"impl_item", "impl"},
                                                 {"trait_item", "trait"},
                                                 {"type_item", "type"},
                                                 {"const_item", "const"},
                                                 {"static_item", "static"},
                                                 {"mod_item", "module"},
                                                 {"macro_definition", "macro"}}};
// Every top-level let or const counts as a function, whatever its value.
constexpr std::array<KindType, 8> symbols_script{{{"function_declaration", "function"},
                                                  {"lexical_declaration", "function"},
                                                  {"class_declaration", "class"},
                                                  {"method_definition", "method"},
                                                  {"interface_declaration", "interface"},
                                                  {"type_alias_declaration", "type"},
                                                  {"enum_declaration", "enum"},
                                                  {"export_statement", "export"}}};
// A decorator wraps the function or class in a node of its own. At top level that wrapper is what
// gets visited, so it needs its own row.
constexpr std::array<KindType, 3> symbols_python{
    {{"function_definition", "function"}, {"class_definition", "class"}, {"decorated_definition", "decorated"}}};
constexpr std::array<KindType, 3> symbols_go{
    {{"function_declaration", "function"}, {"method_declaration", "method"}, {"type_declaration", "type"}}};
constexpr std::array<KindType, 5> symbols_java{{{"class_declaration", "class"},
                                                {"interface_declaration", "interface"},
                                                {"method_declaration", "method"},
                                                {"constructor_declaration", "constructor"},
                                                {"enum_declaration", "enum"}}};
// Serves both C and C++; the class and namespace rows match C++ sources. "declaration" takes in
// variables such as `int n;`.
constexpr std::array<KindType, 6> symbols_c{{{"function_definition", "function"},
                                             {"struct_specifier", "struct"},
                                             {"class_specifier", "class"},
                                             {"enum_specifier", "enum"},
                                             {"namespace_definition", "namespace"},
                                             {"declaration", "declaration"}}};
// `def top` and `def self.s` have different kinds but get the same type.
constexpr std::array<KindType, 4> symbols_ruby{
    {{"method", "method"}, {"singleton_method", "method"}, {"class", "class"}, {"module", "module"}}};
constexpr std::array<KindType, 1> symbols_bash{{{"function_definition", "function"}}};
// These kinds have neither a name nor a declarator field, so the symbols are typed but unnamed.
constexpr std::array<KindType, 3> symbols_css{
    {{"rule_set", "rule"}, {"media_statement", "media"}, {"keyframes_statement", "keyframes"}}};
constexpr std::array<KindType, 3> symbols_html{
    {{"element", "element"}, {"script_element", "script"}, {"style_element", "style"}}};
// Languages without a table of their own: by substring of the kind, first match.
constexpr std::array<KindType, 8> symbols_by_substring{{{"function", "function"},
                                                        {"method", "function"},
                                                        {"class", "class"},
                                                        {"struct", "struct"},
                                                        {"enum", "enum"},
                                                        {"interface", "interface"},
                                                        {"module", "module"},
                                                        {"namespace", "module"}}};

// Nothing means "no table", which sends classify_node to the substring list. An id such as "json"
// or "kotlin" ends up there. The spans refer to static arrays and stay valid.
std::optional<std::span<const KindType>> symbols_table(std::string_view id) {
  if (id == "rust") return symbols_rust;
  if (id == "typescript" || id == "javascript") return symbols_script;
  if (id == "python") return symbols_python;
  if (id == "go") return symbols_go;
  if (id == "java") return symbols_java;
  if (id == "c" || id == "cpp") return symbols_c;
  if (id == "ruby") return symbols_ruby;
  if (id == "bash") return symbols_bash;
  if (id == "css") return symbols_css;
  if (id == "html") return symbols_html;
  return std::nullopt;
}

std::string_view symbols_kind(TSNode node) { return ts_node_type(node); }

// Copies the text, so the name does not depend on the lifetime of `source`.
std::optional<std::string> symbols_text(TSNode node, std::string_view source) {
  auto text = node_text(node, source);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Gives a null node when the field is absent, so callers test with ts_node_is_null. The C API
// takes the length separately, and the view needs no terminator.
TSNode symbols_field(TSNode node, std::string_view field) {
  return ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
}

}  // namespace

std::optional<std::string_view> classify_node(std::string_view kind, std::string_view language_id) {
  if (auto table = symbols_table(language_id)) {
    for (const auto& [k, type] : *table)
      if (k == kind) return type;
    // Stops here on purpose of the rule that a language with a table never falls through to
    // substrings.
    return std::nullopt;
  }
  // The order of the list decides when several parts occur: "enum_class" gives "class", because
  // that part is tried before "enum".
  for (const auto& [part, type] : symbols_by_substring)
    if (kind.find(part) != std::string_view::npos) return type;
  return std::nullopt;
}

std::optional<std::string> extract_symbol_name(TSNode node, std::string_view source) {
  auto kind = symbols_kind(node);
  // The children are tried in order and the first name wins. In `export function f() {}` the
  // keyword yields nothing and the function gives "f"; `export const e = 2` goes through the
  // declaration branch below and gives "e".
  if (kind == "export_statement") {
    uint32_t n = ts_node_child_count(node);
    for (uint32_t i = 0; i < n; ++i)
      if (auto name = extract_symbol_name(ts_node_child(node, i), source)) return name;
    return std::nullopt;
  }
  // The name belongs to the wrapped function or class, so the decorator itself is skipped.
  if (kind == "decorated_definition") {
    auto definition = symbols_field(node, "definition");
    if (ts_node_is_null(definition)) return std::nullopt;
    return extract_symbol_name(definition, source);
  }
  // The children include the keyword and punctuation, which are passed over. The first declarator
  // names the whole statement: `let a = 1, b = 2` is "a". For a destructuring pattern the name is
  // the pattern's text.
  if (kind == "lexical_declaration") {
    uint32_t n = ts_node_child_count(node);
    for (uint32_t i = 0; i < n; ++i) {
      auto child = ts_node_child(node, i);
      if (symbols_kind(child) != "variable_declarator") continue;
      auto name = symbols_field(child, "name");
      if (!ts_node_is_null(name)) return symbols_text(name, source);
    }
    return std::nullopt;
  }
  auto target = symbols_field(node, "name");
  // C and C++ functions and variables have no name field; their name sits inside the declarator.
  if (ts_node_is_null(target)) target = symbols_field(node, "declarator");
  if (ts_node_is_null(target)) return std::nullopt;
  auto target_kind = symbols_kind(target);
  if (target_kind == "function_declarator" || target_kind == "declarator") {
    // Strips the parameter list: for `int main(void)` the outer declarator is "main(void)" and the
    // inner one "main".
    auto inner = symbols_field(target, "declarator");
    if (!ts_node_is_null(inner)) return symbols_text(inner, source);
    // Fallback for a declarator without an inner field: the first named child that is some kind of
    // identifier.
    uint32_t n = ts_node_named_child_count(target);
    for (uint32_t i = 0; i < n; ++i) {
      auto child = ts_node_named_child(target, i);
      auto k = symbols_kind(child);
      if (k == "identifier" || k == "type_identifier" || k == "field_identifier") return symbols_text(child, source);
    }
  }
  // Any other target is used with its full text. `int n;` gives "n", but `int n = 1;` gives "n =
  // 1", because the initialiser is part of the declarator.
  return symbols_text(target, source);
}

}  // namespace zq::services::code_chunker
