// Executor: a non-owning reference to any executor of the query functions
// (Pool, PooledConnection, Transaction, Connection), so that record queries can
// be plain functions defined in .cpp files and still run inside or outside a
// caller's transaction. Valid while the referenced executor lives; it is used
// with the thread-safety of what it refers to.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "db/connection.h"
#include "db/error.h"

namespace zq::db {

class Executor {
 public:
  template <class E>
    requires(!std::same_as<std::remove_cv_t<E>, Executor>) &&
            requires(E& e) { e.with_connection([](Connection&) -> std::expected<void, DbError> { return {}; }); }
  Executor(E& executor)  // NOLINT(google-explicit-constructor): any executor converts
      : target_(const_cast<std::remove_cv_t<E>*>(&executor)), run_(&run_on<E>) {}

  template <class F>
  auto with_connection(F&& f) const -> decltype(f(std::declval<Connection&>())) {
    using Result = decltype(f(std::declval<Connection&>()));
    std::optional<Result> out;
    auto body = [&](Connection& conn) { out.emplace(f(conn)); };
    auto ran = run_(target_, &body, [](void* b, Connection& conn) { (*static_cast<decltype(body)*>(b))(conn); });
    if (!ran) return std::unexpected(ran.error());
    return std::move(*out);
  }

 private:
  using Body = void (*)(void*, Connection&);
  using Run = std::expected<void, DbError> (*)(void* target, void* body, Body call);

  template <class E>
  static std::expected<void, DbError> run_on(void* target, void* body, Body call) {
    return static_cast<E*>(target)->with_connection([&](Connection& conn) -> std::expected<void, DbError> {
      call(body, conn);
      return {};
    });
  }

  void* target_;
  Run run_;
};

}  // namespace zq::db
