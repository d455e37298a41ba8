// ApiResponse: the envelope of every JSON reply of the local API, success or
// failure, and PagedData, a page of a longer list. Always written with the
// four keys success, data, error_data, message in that order, null for what is
// absent. Plain values.
#pragma once

#include "utils/json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq::utils {

// A route that returns nothing.
using Unit = std::monostate;

template <class T, class E = T>
struct ApiResponse {
  bool succeeded = false;
  std::optional<T> data;
  std::optional<E> error_data;
  std::optional<std::string> message;

  static ApiResponse success(T payload) {
    ApiResponse r;
    r.succeeded = true;
    r.data.emplace(std::move(payload));
    return r;
  }
  static ApiResponse success()
    requires std::is_same_v<T, Unit>
  {
    return success(Unit{});
  }
  static ApiResponse error(std::string_view msg) {
    ApiResponse r;
    r.message.emplace(msg);
    return r;
  }
  static ApiResponse error_with_data(E payload) {
    ApiResponse r;
    r.error_data.emplace(std::move(payload));
    return r;
  }
};

template <class T>
struct PagedData {
  std::vector<T> items;
  std::int64_t total = 0;  // the producer's count of the whole result
};

}  // namespace zq::utils

namespace zq::utils::json {

template <class T, class E>
struct Codec<ApiResponse<T, E>> {
  static void write(Writer& w, const ApiResponse<T, E>& r) {
    w.begin_object();
    w.key("success");
    w.boolean(r.succeeded);
    w.key("data");
    json::write(w, r.data);
    w.key("error_data");
    json::write(w, r.error_data);
    w.key("message");
    json::write(w, r.message);
    w.end_object();
  }
  // The task server reads the envelopes the application writes.
  static ApiResponse<T, E> read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
    ApiResponse<T, E> r;
    const Node* success = n.find("success");
    if (!success) ctx.fail("missing field `success`");
    ctx.push_key("success");
    r.succeeded = json::read<bool>(*success, ctx);
    ctx.pop();
    auto field = [&](std::string_view key, auto& out) {
      if (const Node* v = n.find(key)) {
        ctx.push_key(key);
        out = json::read<std::remove_cvref_t<decltype(out)>>(*v, ctx);
        ctx.pop();
      }
    };
    field("data", r.data);
    field("error_data", r.error_data);
    field("message", r.message);
    return r;
  }
};

template <class T>
struct Codec<PagedData<T>> {
  static void write(Writer& w, const PagedData<T>& p) {
    w.begin_object();
    w.key("items");
    json::write(w, p.items);
    w.key("total");
    w.integer(p.total);
    w.end_object();
  }
  static PagedData<T> read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
    PagedData<T> p;
    for (auto [key, out] : {std::pair<std::string_view, int>{"items", 0}, {"total", 1}}) {
      const Node* v = n.find(key);
      if (!v) ctx.fail("missing field `" + std::string(key) + "`");
      ctx.push_key(key);
      if (out == 0) p.items = json::read<std::vector<T>>(*v, ctx);
      else p.total = json::read<std::int64_t>(*v, ctx);
      ctx.pop();
    }
    return p;
  }
};

}  // namespace zq::utils::json
