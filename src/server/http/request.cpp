/*
 * Splits a request target at its first question mark, finds path parameters and decodes percent
 * escapes. The views returned point into the Request, so they last only while its target and
 * params stay unchanged.
 */
#include "server/http/request.h"

namespace zq::server::http {

std::string_view Request::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view Request::query() const {
  std::string_view t = target;
  auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

// Names are compared exactly, unlike header names, which ignore case.
std::optional<std::string_view> Request::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must be present, so a trailing "%4" is copied as it is. For "%26" the digits
    // give 2 * 16 + 6 = 38, an ampersand.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // Decoded bytes skip this line, so %2B stays a plus even when plus_as_space is set.
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

}  // namespace zq::server::http
