// How an enumeration whose last enumerator stands for every other text is
// spelled in JSON: known texts read as their enumerators, any other text as
// the last one, which writes its own name. As the tag enumeration of a union
// it gives the union a catch-all form: an unknown tag selects the last
// alternative. Pure; thread-safe.
#pragma once

#include "utils/json/record.h"

namespace zq::utils::json {

template <class E>
struct CatchAllText {
  static std::string_view to_text(E e) { return enum_to_text(e); }
  static E from_text(std::string_view text, ReadContext&) {
    if (auto e = enum_from_text<E>(text)) return *e;
    return last();
  }

 private:
  static constexpr E last() {
    E out{};
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto D) { out = D.value; });
    return out;
  }
};

}  // namespace zq::utils::json
