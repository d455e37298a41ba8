// Binding C++ values to statement placeholders. Header-only, stateless.
//
// bool and integers bind as INTEGER, floating point as REAL, strings as TEXT,
// byte vectors and spans as BLOB, Uuid as its 16-byte BLOB, Timestamp as
// RFC 3339 text with "+00:00" (the one form stored times are compared in),
// described enums as their text, std::nullopt / nullptr / an empty optional as NULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/connection.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db {

inline void bind_value(Statement& st, int index, std::nullopt_t) { st.bind_null(index); }
inline void bind_value(Statement& st, int index, std::nullptr_t) { st.bind_null(index); }
inline void bind_value(Statement& st, int index, std::string_view v) { st.bind_text(index, v); }
inline void bind_value(Statement& st, int index, const std::string& v) { st.bind_text(index, v); }
inline void bind_value(Statement& st, int index, const char* v) { st.bind_text(index, v); }
inline void bind_value(Statement& st, int index, std::span<const std::uint8_t> v) { st.bind_blob(index, v); }
inline void bind_value(Statement& st, int index, const std::vector<std::uint8_t>& v) { st.bind_blob(index, v); }
inline void bind_value(Statement& st, int index, const utils::Uuid& v) { st.bind_blob(index, v.bytes); }
inline void bind_value(Statement& st, int index, utils::Timestamp v) {
  st.bind_text(index, utils::format_rfc3339_offset(v));
}

template <class T>
  requires std::is_arithmetic_v<T>
void bind_value(Statement& st, int index, T v) {
  if constexpr (std::is_floating_point_v<T>) {
    st.bind_double(index, static_cast<double>(v));
  } else {
    st.bind_int64(index, static_cast<std::int64_t>(v));
  }
}

template <class E>
  requires std::is_enum_v<E>
void bind_value(Statement& st, int index, E v) {
  st.bind_text(index, utils::json::enum_to_text(v));
}

template <class T>
void bind_value(Statement& st, int index, const std::optional<T>& v) {
  if (v) {
    bind_value(st, index, *v);
  } else {
    st.bind_null(index);
  }
}

// Values for a statement whose placeholders depend on the request (filters,
// assignments), bound to consecutive placeholders in order.
struct BoundList {
  std::vector<std::variant<std::string, std::int64_t, double>> values;
};

// A WHERE clause (empty, or " WHERE a AND b …") from fixed condition texts
// whose values are bound, one condition per value given.
struct WhereClause {
  std::string clause;
  BoundList values;

  void add(const char* condition, const std::optional<std::string>& value) {
    if (!value) return;
    clause += clause.empty() ? " WHERE " : " AND ";
    clause += condition;
    values.values.emplace_back(*value);
  }
};

template <class T>
void bind_next(Statement& st, int& index, const T& v) {
  bind_value(st, ++index, v);
}
inline void bind_next(Statement& st, int& index, const BoundList& list) {
  for (const auto& v : list.values) std::visit([&](const auto& x) { bind_value(st, ++index, x); }, v);
}

// Binds the arguments to placeholders 1, 2, … in order.
template <class... Args>
void bind_all(Statement& st, const Args&... args) {
  [[maybe_unused]] int index = 0;
  (bind_next(st, index, args), ...);
}

}  // namespace zq::db
