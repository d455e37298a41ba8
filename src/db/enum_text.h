// Text forms of described enums as the database stores them: the enumerator's
// own spelling. Header-only, stateless, thread-safe.
#pragma once

#include <boost/core/type_name.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enum_from_string.hpp>
#include <boost/describe/enum_to_string.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zq::db {

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

template <DescribedEnum E>
std::string_view enum_to_text(E value) {
  return boost::describe::enum_to_string(value, "");
}

template <DescribedEnum E>
std::optional<E> enum_from_text(std::string_view text) {
  E out{};
  if (!boost::describe::enum_from_string(std::string(text).c_str(), out)) return std::nullopt;
  return out;
}

// "invalid value \"x\" for enum E", E being the enum's unqualified name.
template <DescribedEnum E>
std::string invalid_enum_message(std::string_view text) {
  std::string name = boost::core::type_name<E>();
  if (auto pos = name.rfind("::"); pos != std::string::npos) name.erase(0, pos + 2);
  return "invalid value \"" + std::string(text) + "\" for enum " + name;
}

}  // namespace zq::db
