/*
 * Looks up a string member by key, by pointer or by copy, treating a value of another type like a
 * missing one.
 */
#include "utils/json/member_text.h"

#include <nlohmann/json.hpp>

namespace zq::utils::json {

const std::string* text_member(const nlohmann::ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::string text_member_or(const nlohmann::ordered_json& object, const char* key, std::string fallback) {
  const std::string* text = text_member(object, key);
  // The copy outlives `object`, unlike the pointer from text_member.
  return text ? *text : std::move(fallback);
}

}  // namespace zq::utils::json
