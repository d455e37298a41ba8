// Reading a request's JSON body, query string and path parameters into typed
// values. A failure is the rejection to answer with, outside the JSON
// envelope, as plain text:
//   415 "Expected request with `Content-Type: application/json`"
//   400 "Failed to parse the request body as JSON"
//   422 "Failed to deserialize the JSON body into the target type: <path>: <message>"
//   400 "Failed to deserialize query string"
//   400 for a path parameter that does not parse.
// Records are described structs (utils/json/record.h), whose own flags say
// whether a positional array is read too. Pure functions.
#pragma once

#include "server/http/request.h"
#include "server/http/response.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zq::server::http {

namespace detail {

bool has_json_content_type(const Request& req);
Response unsupported_media_type();
Response json_syntax_error();
Response json_data_error(const utils::json::ReadError& error);
Response query_error();

template <class F>
struct query_field {
  // How a query value is given to the field's reader.
  static constexpr auto kind() {
    if constexpr (std::is_same_v<F, bool>) return 'b';
    else if constexpr (std::is_integral_v<F> || std::is_floating_point_v<F>) return 'n';
    else return 's';
  }
};
template <class F>
struct query_field<std::optional<F>> : query_field<F> {};
template <class F>
struct query_field<utils::json::TriState<F>> : query_field<F> {};

// One query value as a JSON node of the kind the field reads: 'b' boolean,
// 'n' number, 's' string; text that is no such value stays a string and
// fails in the reader.
utils::json::Node query_value(std::string_view text, char kind);
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query);

}  // namespace detail

template <class T>
std::expected<T, Response> json_body(const Request& req) {
  if (!detail::has_json_content_type(req)) return std::unexpected(detail::unsupported_media_type());
  auto node = utils::json::parse(req.body);
  if (!node) return std::unexpected(detail::json_syntax_error());
  auto value = utils::json::from_node<T>(*node);
  if (!value) return std::unexpected(detail::json_data_error(value.error()));
  return std::move(*value);
}

// Nothing when the request has neither a Content-Type nor a body.
template <class T>
std::expected<std::optional<T>, Response> optional_json_body(const Request& req) {
  if (!req.header("Content-Type") && req.body.empty()) return std::optional<T>();
  auto value = json_body<T>(req);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

template <class T>
std::expected<T, Response> query(const Request& req) {
  utils::json::Node object;
  object.kind = utils::json::Node::Kind::object;
  for (auto& [key, text] : detail::parse_query_pairs(req.query())) {
    char kind = 's';
    using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
    boost::mp11::mp_for_each<Members>([&](auto D) {
      using F = std::remove_cvref_t<decltype(std::declval<T&>().*D.pointer)>;
      if (utils::json::detail::strip_underscore(D.name) == key) kind = detail::query_field<F>::kind();
    });
    object.members.emplace_back(std::move(key), detail::query_value(text, kind));
  }
  auto value = utils::json::from_node<T>(object);
  if (!value) return std::unexpected(detail::query_error());
  return std::move(*value);
}

// The route parameter `name` as a UUID.
std::expected<utils::Uuid, Response> path_uuid(const Request& req, std::string_view name);
// The route parameter `name` as text; 400 when its decoded bytes are not UTF-8.
std::expected<std::string, Response> path_text(const Request& req, std::string_view name);

}  // namespace zq::server::http
