// Percent-encoding for the parts of a URL built from outside text: one path
// segment (an id that must stay one segment, whatever it holds) and one query
// or form component. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq::utils {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as %XX; a segment made only of dots ("." or "..") has its dots encoded too,
// so it cannot climb the path.
std::string encode_path_segment(std::string_view segment);

// Every byte but the unreserved ones as %XX (a blank is %20).
std::string encode_query_component(std::string_view text);

// The same with each blank as "+" (a search text in an HTML form's encoding).
std::string encode_form_component(std::string_view text);

// "name=value" pairs, each side encoded, joined with "&" (a query string or
// an application/x-www-form-urlencoded body).
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zq::utils
