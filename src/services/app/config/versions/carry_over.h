// Moves the members an older settings record shares with a newer one (same
// name, same type) into the newer record; the upgrade steps then set only what
// changed. Pure; thread-safe.
#pragma once

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string_view>
#include <type_traits>

namespace zq::services::config {

template <class From, class To>
void carry_over(From&& from, To& to) {
  using Source = std::remove_cvref_t<From>;
  boost::mp11::mp_for_each<boost::describe::describe_members<To, boost::describe::mod_public>>([&](auto T) {
    boost::mp11::mp_for_each<boost::describe::describe_members<Source, boost::describe::mod_public>>([&](auto F) {
      using TargetType = std::remove_cvref_t<decltype(to.*T.pointer)>;
      using SourceType = std::remove_cvref_t<decltype(from.*F.pointer)>;
      if constexpr (std::is_same_v<TargetType, SourceType>) {
        if (std::string_view(T.name) == F.name) to.*T.pointer = std::move(from.*F.pointer);
      }
    });
  });
}

}  // namespace zq::services::config
