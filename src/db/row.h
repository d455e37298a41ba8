// Row: typed reads of the current result row of a statement. A failed read
// records the first decode error (naming the column) and returns a default
// value; the query functions then fail the whole query with that error, so
// `from_row` functions read every column plainly. Not thread-safe.
//
// Column types: bool and integers (INTEGER), double (REAL or INTEGER),
// std::string (TEXT), std::vector<std::uint8_t> (BLOB), Uuid (16-byte BLOB),
// Timestamp (TEXT in SQLite or RFC 3339 form), described enums (TEXT spelled as
// the enumerator), and std::optional of any of them (NULL reads as nullopt;
// without optional a NULL is a decode error).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "db/error.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db {

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class>
inline constexpr bool dependent_false = false;
}  // namespace detail

class Row {
 public:
  explicit Row(Statement& stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string column_name(int index) const;
  bool is_null(int index) const;

  // Columns count from 0.
  template <class T>
  T get(int index);

  // Records a decode error for a column unless one is already recorded.
  void fail(int index, std::string_view reason);
  const DbError* error() const { return error_.get(); }

 private:
  std::optional<std::int64_t> read_int64(int index);
  std::optional<double> read_double(int index);
  std::optional<std::string_view> read_text(int index);
  std::optional<std::span<const std::uint8_t>> read_blob(int index);
  std::optional<utils::Uuid> read_uuid(int index);
  std::optional<utils::Timestamp> read_timestamp(int index);

  Statement& stmt_;
  std::unique_ptr<DbError> error_;
};

template <class T>
T Row::get(int index) {
  if constexpr (detail::is_optional<T>::value) {
    if (is_null(index)) return std::nullopt;
    return T(get<typename T::value_type>(index));
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_int64(index).value_or(0) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    auto v = read_int64(index);
    if (!v) return T{};
    if (*v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (std::is_signed_v<T> && *v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))) {
      fail(index, "integer out of range");
      return T{};
    }
    return static_cast<T>(*v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(read_double(index).value_or(0));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(read_text(index).value_or(""));
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    auto v = read_blob(index);
    return v ? std::vector<std::uint8_t>(v->begin(), v->end()) : std::vector<std::uint8_t>{};
  } else if constexpr (std::is_same_v<T, utils::Uuid>) {
    return read_uuid(index).value_or(utils::Uuid{});
  } else if constexpr (std::is_same_v<T, utils::Timestamp>) {
    return read_timestamp(index).value_or(utils::Timestamp{});
  } else if constexpr (std::is_enum_v<T>) {
    auto text = read_text(index);
    if (!text) return T{};
    auto value = utils::json::enum_from_text<T>(*text);
    if (!value) fail(index, utils::json::invalid_enum_message<T>(*text));
    return value.value_or(T{});
  } else {
    static_assert(detail::dependent_false<T>, "no column decoding for this type");
  }
}

}  // namespace zq::db
