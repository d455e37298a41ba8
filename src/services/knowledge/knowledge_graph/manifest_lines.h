// Line-based readers of the manifests module discovery looks at (Cargo.toml,
// package.json, pnpm-workspace.yaml): no TOML, JSON or YAML parser, only the
// few lines discovery needs, read as the tables of discovery describe. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::services::knowledge_graph {

// The value of the first trimmed line that begins with `key` and holds "=":
// the text between the first and second "=", trimmed, unquoted (double, then
// single). An empty value counts.
std::optional<std::string> toml_value(std::string_view text, std::string_view key);

// The first non-empty string after "\"key\"" and ":" on the lines holding the
// quoted key; a line without ":" after the key ends the search.
std::optional<std::string> json_string_value(std::string_view text, std::string_view key);

// The entries of Cargo.toml's `members = [...]`, on one line or several.
std::vector<std::string> cargo_members(std::string_view text);

// The names a crate's [dependencies], [dev-dependencies] and [dependencies.*]
// sections declare, in file order.
std::vector<std::string> cargo_dependencies(std::string_view text);

// The entries of package.json's "workspaces" array, on one line or several.
std::vector<std::string> package_workspaces(std::string_view text);

// The entries of pnpm-workspace.yaml's "packages:" list.
std::vector<std::string> pnpm_packages(std::string_view text);

}  // namespace zq::services::knowledge_graph
