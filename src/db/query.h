// The query functions every record module uses. Header-only; thread-safety is
// that of the executor passed in.
//
// An executor is anything with `with_connection(f)` that calls f(Connection&)
// and returns its std::expected<R, DbError>: a Pool (takes a connection for the
// one call), a PooledConnection, a Transaction or a Connection. So a record
// query is written once and runs inside or outside a transaction:
//
//   struct Tag {
//     utils::Uuid id; std::string tag_name; …
//     static Tag from_row(db::Row& r) { return {r.get<utils::Uuid>(0), r.get<std::string>(1), …}; }
//
//     template <class E>
//     static std::expected<std::optional<Tag>, db::DbError> find_by_id(E&& ex, const utils::Uuid& id) {
//       return db::fetch_optional<Tag>(ex, "SELECT id, tag_name, … FROM tags WHERE id = ?", id);
//     }
//   };
//
// A row type is read with its `static T from_row(Row&)` when it has one, as a
// std::tuple of columns 0..n-1, as a described struct (BOOST_DESCRIBE_STRUCT,
// bases first) whose fields are columns 0..n-1 in field order, or else as a
// single column (Row::get<T>(0)).
// Values are bound as bind.h says; placeholders are "?" in order. A failed
// column read fails the whole query.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/bind.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/row.h"

namespace zq::db {

namespace detail {

template <class T>
concept HasFromRow = requires(Row& r) {
  { T::from_row(r) } -> std::same_as<T>;
};

template <class T>
struct is_tuple : std::false_type {};
template <class... Ts>
struct is_tuple<std::tuple<Ts...>> : std::true_type {};

template <class Tuple, std::size_t... I>
Tuple read_tuple(Row& row, std::index_sequence<I...>) {
  return Tuple{row.get<std::tuple_element_t<I, Tuple>>(static_cast<int>(I))...};
}

template <class T>
T read_described(Row& row) {
  using Members =
      boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
  T out{};
  int column = 0;
  boost::mp11::mp_for_each<Members>([&](auto D) {
    out.*D.pointer = row.get<std::remove_cvref_t<decltype(out.*D.pointer)>>(column++);
  });
  return out;
}

template <class T>
T read_row(Row& row) {
  if constexpr (HasFromRow<T>) {
    return T::from_row(row);
  } else if constexpr (is_tuple<T>::value) {
    return read_tuple<T>(row, std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (boost::describe::has_describe_members<T>::value) {
    return read_described<T>(row);
  } else {
    return row.get<T>(0);
  }
}

template <class... Args>
std::expected<Statement, DbError> prepare_bound(Connection& conn, std::string_view sql, const Args&... args) {
  auto st = conn.prepare(sql);
  if (st) bind_all(*st, args...);
  return st;
}

// Steps once; on a row, reads it into `out`. False when the statement finished.
template <class T>
std::expected<bool, DbError> next_row(Statement& st, std::optional<T>& out) {
  auto stepped = st.step();
  if (!stepped) return std::unexpected(stepped.error());
  if (!*stepped) return false;
  Row row(st);
  T value = read_row<T>(row);
  if (row.error() != nullptr) return std::unexpected(*row.error());
  out.emplace(std::move(value));
  return true;
}

// Steps the statement to its end; the number of rows it changed.
inline std::expected<std::int64_t, DbError> run_to_end(Statement& st) {
  for (;;) {
    auto stepped = st.step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return st.changes();
  }
}

}  // namespace detail

// Every row of the result.
template <class T, class E, class... Args>
std::expected<std::vector<T>, DbError> fetch_all(E&& ex, std::string_view sql, const Args&... args) {
  return ex.with_connection([&](Connection& conn) -> std::expected<std::vector<T>, DbError> {
    auto st = detail::prepare_bound(conn, sql, args...);
    if (!st) return std::unexpected(st.error());
    std::vector<T> rows;
    for (;;) {
      std::optional<T> row;
      auto more = detail::next_row(*st, row);
      if (!more) return std::unexpected(more.error());
      if (!*more) return rows;
      rows.push_back(std::move(*row));
    }
  });
}

// The first row, or nothing when the result is empty.
template <class T, class E, class... Args>
std::expected<std::optional<T>, DbError> fetch_optional(E&& ex, std::string_view sql, const Args&... args) {
  return ex.with_connection([&](Connection& conn) -> std::expected<std::optional<T>, DbError> {
    auto st = detail::prepare_bound(conn, sql, args...);
    if (!st) return std::unexpected(st.error());
    std::optional<T> row;
    auto got = detail::next_row(*st, row);
    if (!got) return std::unexpected(got.error());
    // A write (INSERT … RETURNING) commits when it finishes: finished by a
    // reset instead of a step, its commit error would be lost and SQLite would
    // not run the commit's WAL hook, which the change feed waits on.
    if (*got && !st->read_only()) {
      if (auto finished = detail::run_to_end(*st); !finished) return std::unexpected(finished.error());
    }
    return row;
  });
}

// The first row; DbErrorKind::RowNotFound when the result is empty.
template <class T, class E, class... Args>
std::expected<T, DbError> fetch_one(E&& ex, std::string_view sql, const Args&... args) {
  auto row = fetch_optional<T>(std::forward<E>(ex), sql, args...);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::row_not_found());
  return std::move(**row);
}

// A described struct from the columns named as its fields, wherever the
// statement put them: for `from_row` readers that must not depend on a column
// order. A missing column fails the read like a bad value.
template <class T>
T read_by_name(Row& row) {
  T out{};
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto D) {
    int index = -1;
    for (int i = 0; i < row.column_count() && index < 0; ++i)
      if (row.column_name(i) == D.name) index = i;
    if (index < 0) {
      row.fail(0, "no column " + std::string(D.name));
    } else {
      out.*D.pointer = row.get<std::remove_cvref_t<decltype(out.*D.pointer)>>(index);
    }
  });
  return out;
}

// The first row read by `read(Row&) -> std::expected<T, DbError>`;
// DbErrorKind::RowNotFound when the result is empty.
template <class T, class E, class Read, class... Args>
std::expected<T, DbError> fetch_one_with(E&& ex, Read read, std::string_view sql, const Args&... args) {
  return ex.with_connection([&](Connection& conn) -> std::expected<T, DbError> {
    auto st = detail::prepare_bound(conn, sql, args...);
    if (!st) return std::unexpected(st.error());
    auto stepped = st->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return std::unexpected(DbError::row_not_found());
    Row row(*st);
    std::expected<T, DbError> value = read(row);
    if (!value) return value;
    // Finished by a step for the reason fetch_optional gives.
    if (!st->read_only()) {
      if (auto finished = detail::run_to_end(*st); !finished) return std::unexpected(finished.error());
    }
    return value;
  });
}

// Runs one statement to its end; returns the number of rows it changed.
template <class E, class... Args>
std::expected<std::int64_t, DbError> execute(E&& ex, std::string_view sql, const Args&... args) {
  return ex.with_connection([&](Connection& conn) -> std::expected<std::int64_t, DbError> {
    auto st = detail::prepare_bound(conn, sql, args...);
    if (!st) return std::unexpected(st.error());
    return detail::run_to_end(*st);
  });
}

// The same, for statements whose changed-row count nobody looks at.
template <class E, class... Args>
std::expected<void, DbError> execute_void(E&& ex, std::string_view sql, const Args&... args) {
  auto changed = execute(std::forward<E>(ex), sql, args...);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace zq::db
