/*
 * Helpers that read typed values from a request: the JSON content type check, query text split
 * into pairs and typed as JSON nodes, and path parameters. Failures are returned as ready
 * responses, so a caller can send them unchanged.
 */
#include "server/http/extract.h"

#include <charconv>

#include "utils/text/text.h"

namespace zq::server::http {

namespace detail {

using utils::json::Node;

// Accepts "application/json; charset=utf-8" and "Application/problem+json"; parameters after the
// semicolon are ignored.
bool has_json_content_type(const Request& req) {
  auto ct = req.header("Content-Type");
  if (!ct) return false;
  std::string_view mime = ct->substr(0, ct->find(';'));
  while (!mime.empty() && mime.back() == ' ') mime.remove_suffix(1);
  auto slash = mime.find('/');
  if (slash == std::string_view::npos || !utils::ascii_iequals(mime.substr(0, slash), "application")) return false;
  auto subtype = mime.substr(slash + 1);
  // The size test requires something before the suffix, so a bare "+json" is refused.
  return utils::ascii_iequals(subtype, "json") || (subtype.size() > 5 && utils::ascii_iequals(subtype.substr(subtype.size() - 5), "+json"));
}

Response unsupported_media_type() {
  return Response::text(415, "Expected request with `Content-Type: application/json`");
}

Response json_syntax_error() { return Response::text(400, "Failed to parse the request body as JSON"); }

Response json_data_error(const utils::json::ReadError& error) {
  return Response::text(422, "Failed to deserialize the JSON body into the target type: " + error.to_string());
}

Response query_error() { return Response::text(400, "Failed to deserialize query string"); }

// Text that does not fit the wanted kind becomes a string node instead of failing here. For kind
// 'n', "12" gives an unsigned integer, "-3" a signed one and "1.5" a double.
Node query_value(std::string_view text, char kind) {
  Node n;
  if (kind == 'b' && (text == "true" || text == "false")) {
    n.kind = Node::Kind::boolean;
    n.boolean = text == "true";
    return n;
  }
  if (kind == 'n' && !text.empty()) {
    const char* end = text.data() + text.size();
    if (text.front() == '-') {
      std::int64_t v;
      if (auto [p, ec] = std::from_chars(text.data(), end, v); ec == std::errc() && p == end) {
        n.kind = Node::Kind::integer;
        n.integer = v;
        return n;
      }
    } else {
      std::uint64_t v;
      // Requiring p == end refuses partial matches such as "12abc". An integer too large for 64
      // bits fails here and is tried as a double below.
      if (auto [p, ec] = std::from_chars(text.data(), end, v); ec == std::errc() && p == end) {
        n.kind = Node::Kind::unsigned_integer;
        n.unsigned_integer = v;
        return n;
      }
    }
    double d;
    if (auto [p, ec] = std::from_chars(text.data(), end, d); ec == std::errc() && p == end) {
      n.kind = Node::Kind::floating;
      n.floating = d;
      return n;
    }
  }
  n.kind = Node::Kind::string;
  n.string = std::string(text);
  return n;
}

// Order and repeated keys are kept: "a=1&&b&a=2" gives (a, 1), (b, empty), (a, 2).
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      auto key = pair.substr(0, eq);
      auto value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      // Decoding follows the splitting, so an encoded "%26" stays inside its value.
      out.emplace_back(percent_decode(key, true), percent_decode(value, true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace detail

std::expected<utils::Uuid, Response> path_uuid(const Request& req, std::string_view name) {
  auto text = req.param(name);
  // A missing name is a mismatch between route and handler, hence 500; text that is no UUID is the
  // client's, hence 400.
  if (!text) return std::unexpected(Response::text(500, "No path parameter named `" + std::string(name) + "`"));
  auto id = utils::Uuid::parse(*text);
  if (!id)
    return std::unexpected(Response::text(
        400, "Invalid URL: Cannot parse `" + std::string(*text) + "` to a UUID"));
  return *id;
}

std::expected<std::string, Response> path_text(const Request& req, std::string_view name) {
  // An absent parameter reads as empty text here, not as an error.
  std::string text(req.param(name).value_or(""));
  if (!utils::is_valid_utf8(text))
    return std::unexpected(Response::text(400, "Invalid URL: `" + std::string(name) + "` is not valid UTF-8"));
  return text;
}

}  // namespace zq::server::http
