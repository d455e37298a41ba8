// Finds the planning mode's markers in text an agent produced: a plan
// tree between "[SDD_TREE_JSON]" and "[/SDD_TREE_JSON]", or a reference
// "[SDD_PLAN_ID:<id>]". Only the first marker counts. The two patterns are
// compiled once and then only read; any thread may call these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::executors::sdd {

// The identifier (lower-case hex digits and hyphens) of the first plan marker.
std::optional<std::string> extract_sdd_plan_id(std::string_view text);

// The text inside the first tree block, trimmed of white space; empty (not
// nothing) for a block holding only blanks. The JSON is not checked.
std::optional<std::string> extract_sdd_tree_json_raw(std::string_view text);

}  // namespace zq::executors::sdd
