// The SET list of an UPDATE whose columns depend on the request: one
// assignment per value given, in the order added, each value bound. A
// TriState's null assigns NULL. Header-only; a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "db/bind.h"
#include "utils/json/record.h"

namespace zq::db {

struct Assignments {
  std::string sql;  // "a = ?, b = NULL, …", empty when nothing is given
  BoundList values;

  template <class T>
  void add(const char* column, const std::optional<T>& value) {
    if (!value) return;
    assign(column, "?");
    if constexpr (std::is_same_v<T, bool>)
      values.values.emplace_back(std::int64_t{*value ? 1 : 0});
    else
      values.values.emplace_back(*value);
  }
  template <class T>
  void add(const char* column, const utils::json::TriState<T>& value) {
    if (value.is_null())
      assign(column, "NULL");
    else
      add(column, value.as_optional());
  }

 private:
  void assign(const char* column, const char* value) {
    if (!sql.empty()) sql += ", ";
    sql += column;
    sql += " = ";
    sql += value;
  }
};

}  // namespace zq::db
