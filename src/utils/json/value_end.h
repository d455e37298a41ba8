// Finding where one JSON value ends in a text without reading it: for
// readers that take a value's text out of a document whose shape they know.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zq::utils::json {

// Where the JSON value at `at` of `text` (known to be valid JSON) ends;
// nothing when the text ends first.
std::optional<std::size_t> value_end(std::string_view text, std::size_t at);

}  // namespace zq::utils::json
