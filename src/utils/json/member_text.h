// One text member of a JSON object read from outside, whatever the other
// side put there: a reply whose "name" is null or a number has no name,
// rather than an exception thrown through the task that read it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace zq::utils::json {

// The member's text; null when `object` is no object, has no such member or
// holds something other than a string there. Points into `object`.
const std::string* text_member(const nlohmann::ordered_json& object, const char* key);

// The member's text, or `fallback` when text_member finds none.
std::string text_member_or(const nlohmann::ordered_json& object, const char* key, std::string fallback = {});

}  // namespace zq::utils::json
