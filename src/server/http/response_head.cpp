/*
 * Writes the head of a buffered answer straight into the caller's string, or declines so that the
 * caller can let Beast do it. All checks come before the first append, which is what keeps the
 * string untouched on refusal. The body is not written here; only its size is used, for the length
 * field.
 */
#include "server/http/response_head.h"

#include "utils/text/text.h"

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <limits>

namespace zq::server::http {

namespace {

// Beast keeps a value without the spaces and tabs around it.
std::string_view trim_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// These fields are decided by the writer below, so a handler's own copy could contradict or repeat
// them.
bool sets_framing(std::string_view name) {
  return utils::ascii_iequals(name, "Connection") || utils::ascii_iequals(name, "Content-Length") ||
         utils::ascii_iequals(name, "Transfer-Encoding");
}

}  // namespace

bool append_response_head(std::string& out, unsigned status, const Headers& headers, std::size_t body_size,
                          bool keep_alive) {
  // The status is written as exactly three digits further down, which relies on this range.
  if (status < 100 || status > 999) return false;
  // Statuses 1xx, 204 and 304 carry no body; with a size of 0 they pass.
  if (body_size > 0 && (status < 200 || status == 204 || status == 304)) return false;
  // Beast refuses names and values past 16 bits.
  constexpr std::size_t kFieldMax = std::numeric_limits<std::uint16_t>::max() - 2;
  for (const auto& [name, value] : headers)
    if (sets_framing(name) || name.size() > kFieldMax || value.size() > kFieldMax) return false;

  std::size_t size = 128;  // status line, closing fields and the blank line
  // The 4 covers the colon, the space and the line break of each field.
  for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
  out.reserve(out.size() + size);
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  out += "HTTP/1.1 ";
  out += static_cast<char>('0' + status / 100);
  out += static_cast<char>('0' + status / 10 % 10);
  out += static_cast<char>('0' + status % 10);
  out += ' ';
  out.append(reason.data(), reason.size());
  out += "\r\n";
  // Beast keeps fields of one name together, where the first of them stood.
  const auto begin = headers.begin(), end = headers.end();
  for (auto it = begin; it != end; ++it) {
    const auto& first = it->first;
    // A name seen earlier was already written with its first occurrence. Vary: a, X-One: 1, vary:
    // b comes out as Vary: a, vary: b, X-One: 1, each with its own spelling.
    if (std::any_of(begin, it, [&](const Headers::Field& f) { return utils::ascii_iequals(f.first, first); })) continue;
    for (auto same = it; same != end; ++same) {
      if (!utils::ascii_iequals(same->first, first)) continue;
      out += same->first;
      out += ": ";
      out += trim_value(same->second);
      out += "\r\n";
    }
  }
  // HTTP/1.1 connections stay open by default, so only closing has to be announced.
  if (!keep_alive) out += "Connection: close\r\n";
  // Written for an empty body too, so the client knows that nothing follows.
  out += "Content-Length: ";
  out += std::to_string(body_size);
  out += "\r\n\r\n";
  return true;
}

}  // namespace zq::server::http
