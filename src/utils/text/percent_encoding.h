// Percent-encoding for the parts of a URL built from outside text: one path
// segment (an id that must stay one segment, whatever it holds), one query
// value, and form-encoded pairs. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::utils {

// Every byte but ASCII letters, digits, "-", "_" and "~" as %XX with
// upper-case hexadecimal digits; "." too, so no segment can climb the path.
std::string encode_path_segment(std::string_view segment);

// The same bytes as a path segment (a blank is %20), for a query value a
// caller writes into the target itself.
std::string encode_query_component(std::string_view text);

// "name=value" pairs joined with "&", each side application/x-www-form-urlencoded:
// letters, digits, "*", "-", "." and "_" kept, a blank as "+", every other byte %XX.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zq::utils
